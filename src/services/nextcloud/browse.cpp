#include "services/nextcloud/browse.h"

#include <pugixml.hpp>

#include "requests/replies.h"
#include "logger/catalog.h"
#include "platform/http/http.h"
#include "platform/runtime/utf8.h"
#include "services/nextcloud/webdav.h"

namespace qd::services::nextcloud {
namespace {

constexpr std::string_view kDav = "DAV:";

// Whether the element's own name lies in the DAV: namespace with local name `local`: its prefix (or the
// default namespace) is looked up in the xmlns attributes from the element outward.
bool is_dav_element(pugi::xml_node node, std::string_view local) {
  if (node.type() != pugi::node_element) return false;
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  if (name.substr(colon == std::string_view::npos ? 0 : colon + 1) != local) return false;
  const std::string binding =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node scope = node; scope; scope = scope.parent()) {
    if (const pugi::xml_attribute a = scope.attribute(binding.c_str())) return a.value() == kDav;
  }
  return false;
}

pugi::xml_node first_dav_child(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node child : parent.children()) {
    if (is_dav_element(child, local)) return child;
  }
  return {};
}

std::string_view xml_trimmed(pugi::xml_node node) {
  std::string_view text = node.text().get();
  while (!text.empty() && std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos)
    text.remove_prefix(1);
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  return text;
}

// A propstat without a status line counts as good; "HTTP/1.1 404 Not Found" does not.
bool good_propstat(pugi::xml_node propstat) {
  const pugi::xml_node status = first_dav_child(propstat, "status");
  if (!status) return true;
  const std::string_view line = xml_trimmed(status);
  const std::size_t blank = line.find(' ');
  return blank != std::string_view::npos && line.substr(blank + 1).starts_with('2');
}

// Fills is_folder (from a collection), size_bytes and modified from the response's good properties.
void read_properties(pugi::xml_node response, CloudItem& item) {
  for (pugi::xml_node propstat : response.children()) {
    if (!is_dav_element(propstat, "propstat") || !good_propstat(propstat)) continue;
    for (pugi::xml_node property : first_dav_child(propstat, "prop").children()) {
      if (is_dav_element(property, "resourcetype")) {
        item.is_folder = item.is_folder || first_dav_child(property, "collection");
      } else if (is_dav_element(property, "getcontentlength")) {
        item.size_bytes = requests::parse_unsigned_decimal(xml_trimmed(property)).value_or(0);
      } else if (is_dav_element(property, "getlastmodified")) {
        item.modified = std::string(utf8::first_chars(xml_trimmed(property), 16));
      }
    }
  }
}

}  // namespace

std::optional<std::vector<CloudItem>> parse_browse_multistatus(std::string_view xml,
                                                               std::string_view requested_path) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto)) return std::nullopt;
  std::vector<CloudItem> items;
  const pugi::xml_node multistatus = doc.document_element();
  if (!is_dav_element(multistatus, "multistatus")) return items;
  for (pugi::xml_node response : multistatus.children()) {
    if (!is_dav_element(response, "response")) continue;
    const std::string_view href = xml_trimmed(first_dav_child(response, "href"));
    if (href.empty()) continue;
    const std::string decoded = http::url_decode(href);
    // Everything up to the first WebDAV root is cut, so a server installed below a sub-path works; an
    // href without one lies outside the account's tree.
    const std::size_t at = decoded.find(kWebdavPrefix);
    const std::string_view relative =
        at == std::string::npos ? "" : std::string_view(decoded).substr(at + kWebdavPrefix.size());
    const EntryPlace place =
        at == std::string::npos ? EntryPlace::elsewhere : entry_place(relative, requested_path);
    if (place == EntryPlace::listed_folder) continue;
    if (place == EntryPlace::elsewhere) {
      log_entry_skipped(logger::kAuth, requested_path, href);
      continue;
    }

    CloudItem item;
    item.id = std::string(relative);
    item.name = std::string(last_piece(relative));
    item.is_folder = decoded.ends_with('/');
    read_properties(response, item);
    item.mime_type = item.is_folder ? "folder" : "file";
    items.push_back(std::move(item));
  }
  return items;
}

Result<std::vector<CloudItem>> list_nextcloud_folder(const DavAccount& account,
                                                     const std::optional<std::string>& folder_id) {
  const std::string path = item_path(folder_id.value_or("/"));
  if (has_dot_piece(path)) return fail("Invalid Nextcloud folder path: " + path);

  http::Request request;
  request.method = "PROPFIND";
  request.url = webdav_url(account.server_url, path);
  request.basic = {account.user, account.password};
  request.headers = {{"Depth", "1"}};
  request.max_body = kMaxListingBody;
  request.follow_redirects = true;
  auto reply = http::perform(request);
  if (!reply) return std::unexpected(reply.error());
  if (reply->status < 200 || reply->status > 299) {
    return fail(requests::status_kind(reply->status),
                "Nextcloud list error: HTTP " + http::status_text(reply->status) + " - " + reply->body);
  }
  auto items = parse_browse_multistatus(reply->body, path);
  if (!items) return fail(http::decode_error_text(request.url));
  return std::move(*items);
}

}  // namespace qd::services::nextcloud
