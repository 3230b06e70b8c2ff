#include "services/nextcloud/browse.h"

#include "logger/catalog.h"
#include "platform/http/http.h"
#include "platform/runtime/utf8.h"
#include "requests/replies.h"
#include "services/nextcloud/multistatus.h"
#include "services/nextcloud/webdav.h"

namespace qd::services::nextcloud {

std::optional<std::vector<CloudItem>> parse_browse_multistatus(std::string_view xml,
                                                               std::string_view server_path,
                                                               std::string_view requested_path) {
  std::vector<CloudItem> items;
  const bool read = read_multistatus(
      xml, server_path, requested_path, {logger::kAuth, requested_path}, [&items](const DavChild& child) {
        CloudItem item;
        item.id = std::string(child.path);
        item.name = std::string(last_piece(child.path));
        item.is_folder = child.collection || child.path.ends_with('/');
        item.size_bytes = requests::parse_unsigned_decimal(child.length).value_or(0);
        item.modified = std::string(utf8::first_chars(child.modified, 16));
        item.mime_type = item.is_folder ? "folder" : "file";
        items.push_back(std::move(item));
      });
  if (!read) return std::nullopt;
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
  auto items = parse_browse_multistatus(reply->body, server_path(account.server_url), path);
  if (!items) return fail(http::decode_error_text(request.url));
  return std::move(*items);
}

}  // namespace qd::services::nextcloud
