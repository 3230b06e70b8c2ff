#include "services/nextcloud/scan_listing.h"

#include <optional>
#include <string>

#include "logger/catalog.h"
#include "platform/http/http.h"
#include "platform/runtime/utf8.h"
#include "requests/replies.h"
#include "records/display_texts.h"
#include "services/nextcloud/credential.h"
#include "services/nextcloud/multistatus.h"

namespace qd::services::nextcloud {

std::optional<std::vector<ScanFile>> parse_webdav_multistatus(std::string_view xml,
                                                                       std::string_view server_path,
                                                                       std::string_view folder_path,
                                                                       std::string_view folder_label) {
  std::vector<ScanFile> files;
  const bool read = read_multistatus(
      xml, server_path, folder_path, {logger::kScanner, folder_label}, [&](const DavChild& child) {
        ScanFile file;
        file.is_folder = child.collection || child.href.ends_with('/');
        file.id = std::string(without_trailing_slashes(child.path)) + (file.is_folder ? "/" : "");
        file.name = std::string(last_piece(child.path));
        file.path = std::string(folder_label) + "/" + file.name;
        file.modified = std::string(child.modified);
        file.size = file.is_folder ? 0 : requests::parse_unsigned_decimal(child.length).value_or(0);
        files.push_back(std::move(file));
      });
  if (!read) return std::nullopt;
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
