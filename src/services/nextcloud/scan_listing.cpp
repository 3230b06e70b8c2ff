#include "services/nextcloud/scan_listing.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "logger/catalog.h"
#include "platform/http/http.h"
#include "platform/runtime/utf8.h"
#include "records/display_texts.h"
#include "services/nextcloud/credential.h"

namespace qd::services::nextcloud {
namespace {

constexpr std::string_view kDavNamespace = "DAV:";
// A folder of tens of thousands of items answers with tens of megabytes of XML.

// The namespace URI bound to the element's prefix (or the default namespace), searched outward.
std::string_view namespace_of(pugi::xml_node node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  const std::string attribute =
      colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node at = node; at; at = at.parent()) {
    if (auto a = at.attribute(attribute.c_str())) return a.value();
  }
  return {};
}

std::string_view local_name(pugi::xml_node node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool is_dav(pugi::xml_node node, std::string_view local) {
  return node.type() == pugi::node_element && local_name(node) == local && namespace_of(node) == kDavNamespace;
}

pugi::xml_node dav_child(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node child : parent.children()) {
    if (is_dav(child, local)) return child;
  }
  return {};
}

std::string_view trim_xml_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

// An optional "+" and decimal digits that fit in 64 bits; 0 for anything else.
std::uint64_t parse_size(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// "HTTP/1.1 200 OK" -> true for any 2xx; a propstat without a status counts as good.
bool propstat_ok(pugi::xml_node propstat) {
  const pugi::xml_node status = dav_child(propstat, "status");
  if (!status) return true;
  const std::string_view text = trim_xml_space(status.text().get());
  const std::size_t blank = text.find(' ');
  return blank != std::string_view::npos && text.size() > blank + 1 && text[blank + 1] == '2';
}

// The path of an href that is a whole URL ("https://host/remote.php/..."); a path stays as it is.
std::string_view href_path(std::string_view href) {
  const std::size_t scheme = href.find("://");
  if (scheme == std::string_view::npos || href.starts_with('/')) return href;
  const std::size_t slash = href.find('/', scheme + 3);
  return slash == std::string_view::npos ? std::string_view("/") : href.substr(slash);
}

struct Props {
  bool collection = false;
  std::string_view length;
  std::string_view modified;
};

Props read_props(pugi::xml_node response) {
  Props props;
  for (pugi::xml_node propstat : response.children()) {
    if (!is_dav(propstat, "propstat") || !propstat_ok(propstat)) continue;
    const pugi::xml_node prop = dav_child(propstat, "prop");
    for (pugi::xml_node p : prop.children()) {
      if (is_dav(p, "resourcetype")) {
        props.collection = props.collection || static_cast<bool>(dav_child(p, "collection"));
      } else if (is_dav(p, "getcontentlength")) {
        props.length = trim_xml_space(p.text().get());
      } else if (is_dav(p, "getlastmodified")) {
        props.modified = trim_xml_space(p.text().get());
      }
    }
  }
  return props;
}

}  // namespace

std::optional<std::vector<ScanFile>> parse_webdav_multistatus(std::string_view xml,
                                                                       std::string_view server_path,
                                                                       std::string_view folder_path,
                                                                       std::string_view folder_label) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto)) return std::nullopt;
  const std::string root = std::string(server_path) + std::string(kWebdavPrefix);

  std::vector<ScanFile> files;
  const pugi::xml_node multistatus = doc.document_element();
  if (!is_dav(multistatus, "multistatus")) return files;
  for (pugi::xml_node response : multistatus.children()) {
    if (!is_dav(response, "response")) continue;
    const std::string_view href = trim_xml_space(dav_child(response, "href").text().get());
    if (href.empty()) continue;
    const std::string decoded = http::url_decode(href_path(href));
    // Only the leading root is cut: a path that merely contains "/remote.php/webdav" further down is a
    // real folder name, and an href outside the account's root cannot be addressed by our ids.
    const bool below_root = decoded.starts_with(root);
    const std::string_view relative = below_root ? std::string_view(decoded).substr(root.size()) : "";
    const EntryPlace place = below_root ? entry_place(relative, folder_path) : EntryPlace::elsewhere;
    if (place == EntryPlace::listed_folder) continue;
    if (place == EntryPlace::elsewhere) {
      log_entry_skipped(logger::kScanner, folder_label, href);
      continue;
    }
    const std::string_view name = last_piece(relative);

    const Props props = read_props(response);
    ScanFile file;
    file.is_folder = props.collection || href.ends_with('/');
    file.id = std::string(without_trailing_slashes(relative)) + (file.is_folder ? "/" : "");
    file.name = std::string(name);
    file.path = std::string(folder_label) + "/" + file.name;
    file.modified = std::string(props.modified);
    file.size = file.is_folder ? 0 : parse_size(props.length);
    files.push_back(std::move(file));
  }
  return files;
}

Result<std::vector<ScanFile>> list_nextcloud_folder_for_scan(const DavAccount& account,
                                                             std::string_view folder_id,
                                                             std::string_view folder_label,
                                                             const std::atomic<bool>* cancel) {
  const std::string folder_path = item_path(folder_id);
  if (has_dot_piece(folder_path)) return fail("Invalid Nextcloud folder path: " + utf8::repair(folder_path));
  http::Request request;
  request.method = "PROPFIND";
  request.url = webdav_url(account.server_url, folder_path);
  request.basic = {account.user, account.password};
  request.headers = {{"Depth", "1"}, {"Content-Type", "application/xml"}};
  request.max_body = kMaxListingBody;
  request.follow_redirects = true;
  request.cancel = cancel;
  auto reply = http::perform(request);
  if (!reply) return std::unexpected(reply.error());
  if (reply->status < 200 || reply->status > 299) {
    const auto kind = reply->status == 401 ? ErrorKind::auth_expired
                      : reply->status == 404 ? ErrorKind::not_found
                      : reply->status >= 500 ? ErrorKind::retryable
                                             : ErrorKind::permanent;
    return fail(kind, "Nextcloud PROPFIND error: HTTP " + http::status_text(reply->status));
  }
  auto files = parse_webdav_multistatus(reply->body, server_path(account.server_url), folder_path, folder_label);
  if (!files) return fail(http::decode_error_text(request.url));
  return std::move(*files);
}

Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine) {
  auto account = read_dav_account(access_token);
  if (!account) return fail("Invalid Nextcloud credentials");
  auto files = list_nextcloud_folder_for_scan(*account, folder_id, folder_label, engine.cancel);
  // The server's HTTP date becomes year-month-day, the date form every other listing gives.
  if (files) {
    for (auto& file : *files) file.modified = records::convert_http_date(file.modified);
  }
  return files;
}

}  // namespace qd::services::nextcloud
