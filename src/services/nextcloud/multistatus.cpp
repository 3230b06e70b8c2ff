#include "services/nextcloud/multistatus.h"

#include <string>

#include <pugixml.hpp>

#include "platform/http/http.h"
#include "platform/xml/elements.h"
#include "services/nextcloud/webdav.h"

namespace qd::services::nextcloud {
namespace {

constexpr std::string_view kDavNamespace = "DAV:";

bool is_dav(pugi::xml_node node, std::string_view local) {
  return xml::is_element(node, kDavNamespace, local);
}

pugi::xml_node dav_child(pugi::xml_node parent, std::string_view local) {
  return xml::child(parent, kDavNamespace, local);
}

std::string_view trimmed_text(pugi::xml_node node) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::string_view text = node.text().get();
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

// "HTTP/1.1 200 OK" -> true for any 2xx; a propstat without a status counts as good.
bool propstat_ok(pugi::xml_node propstat) {
  const pugi::xml_node status = dav_child(propstat, "status");
  if (!status) return true;
  const std::string_view line = trimmed_text(status);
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

void read_properties(pugi::xml_node response, DavChild& child) {
  for (pugi::xml_node propstat : response.children()) {
    if (!is_dav(propstat, "propstat") || !propstat_ok(propstat)) continue;
    for (pugi::xml_node property : dav_child(propstat, "prop").children()) {
      if (is_dav(property, "resourcetype")) {
        child.collection = child.collection || dav_child(property, "collection");
      } else if (is_dav(property, "getcontentlength")) {
        child.length = trimmed_text(property);
      } else if (is_dav(property, "getlastmodified")) {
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
  const pugi::xml_node multistatus = doc.document_element();
  if (!is_dav(multistatus, "multistatus")) return true;
  const std::string root = std::string(server_path) + std::string(kWebdavPrefix);
  for (pugi::xml_node response : multistatus.children()) {
    if (!is_dav(response, "response")) continue;
    const std::string_view href = trimmed_text(dav_child(response, "href"));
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
    read_properties(response, child);
    on_child(child);
  }
  return true;
}

}  // namespace qd::services::nextcloud
