#include "services/nextcloud/multistatus.h"

#include <optional>
#include <string>

#include <pugixml.hpp>

#include "platform/http/http.h"
#include "platform/xml/elements.h"
#include "services/nextcloud/webdav.h"

namespace qd::services::nextcloud {
namespace {

constexpr std::string_view kDavNamespace = "DAV:";

using xml::NamespaceScope;

// The scope of `node` inside `outer` when it is the DAV: element `local`, else none. The local name is
// checked first, so an element of another name costs no scope.
std::optional<NamespaceScope> as_dav(pugi::xml_node node, const NamespaceScope* outer,
                                     std::string_view local) {
  if (node.type() != pugi::node_element || xml::local_name(node) != local) return std::nullopt;
  NamespaceScope scope(node, outer);
  if (scope.element_namespace() != kDavNamespace) return std::nullopt;
  return scope;
}

// The first DAV: child `local` of the scope's element, with its own scope, else none.
std::optional<NamespaceScope> dav_child(const NamespaceScope& parent, std::string_view local) {
  for (pugi::xml_node node : parent.element().children()) {
    if (auto found = as_dav(node, &parent, local)) return found;
  }
  return std::nullopt;
}

std::string_view trimmed_text(pugi::xml_node node) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::string_view text = node.text().get();
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

// "HTTP/1.1 200 OK" -> true for any 2xx; a propstat without a status counts as good.
bool propstat_ok(const NamespaceScope& propstat) {
  const auto status = dav_child(propstat, "status");
  if (!status) return true;
  const std::string_view line = trimmed_text(status->element());
  const std::size_t blank = line.find(' ');
  return blank != std::string_view::npos && line.substr(blank + 1).starts_with('2');
}

// The path of an href that is a whole URL ("https://host/remote.php/..."); a path stays as it is.
std::string_view href_path(std::string_view href) {
  const std::size_t scheme = href.find("://");
  if (scheme == std::string_view::npos || href.starts_with('/')) return href;
  const std::size_t slash = href.find('/', scheme + 3);
  return slash == std::string_view::npos ? std::string_view("/") : href.substr(slash);
}

void read_properties(const NamespaceScope& response, DavChild& child) {
  for (pugi::xml_node node : response.element().children()) {
    const auto propstat = as_dav(node, &response, "propstat");
    if (!propstat || !propstat_ok(*propstat)) continue;
    const auto prop = dav_child(*propstat, "prop");
    if (!prop) continue;
    for (pugi::xml_node property : prop->element().children()) {
      if (const auto resourcetype = as_dav(property, &*prop, "resourcetype")) {
        child.collection = child.collection || dav_child(*resourcetype, "collection");
      } else if (as_dav(property, &*prop, "getcontentlength")) {
        child.length = trimmed_text(property);
      } else if (as_dav(property, &*prop, "getlastmodified")) {
        child.modified = trimmed_text(property);
      }
    }
  }
}

}  // namespace

bool read_multistatus(std::string_view xml, std::string_view server_path, std::string_view folder_path,
                      const SkipLog& skip_log, const std::function<void(const DavChild&)>& on_child) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto)) return false;
  const auto multistatus = as_dav(doc.document_element(), nullptr, "multistatus");
  if (!multistatus) return true;
  const std::string root = std::string(server_path) + std::string(kWebdavPrefix);
  for (pugi::xml_node node : multistatus->element().children()) {
    const auto response = as_dav(node, &*multistatus, "response");
    if (!response) continue;
    const auto href_element = dav_child(*response, "href");
    const std::string_view href = href_element ? trimmed_text(href_element->element()) : std::string_view();
    if (href.empty()) continue;
    const std::string decoded = http::url_decode(href_path(href));
    // Only the leading root is cut: a path that merely contains "/remote.php/webdav" further down is a
    // real folder name, and an href outside the account's root cannot be addressed by our ids.
    const bool below_root = decoded.starts_with(root);
    const std::string_view path = below_root ? std::string_view(decoded).substr(root.size()) : "";
    const EntryPlace place = below_root ? entry_place(path, folder_path) : EntryPlace::elsewhere;
    if (place == EntryPlace::listed_folder) continue;
    if (place == EntryPlace::elsewhere) {
      log_entry_skipped(skip_log.component, skip_log.where, href);
      continue;
    }
    DavChild child;
    child.href = href;
    child.path = path;
    read_properties(*response, child);
    on_child(child);
  }
  return true;
}

}  // namespace qd::services::nextcloud
