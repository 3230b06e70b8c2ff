#include "services/dropbox/scan_listing.h"

#include <unordered_set>

#include "requests/paging.h"
#include "services/dropbox/browse.h"
#include "services/dropbox/rate_limit.h"

namespace qd::services::dropbox {

using requests::text_member;

namespace {

std::unexpected<Error> listing_fault(std::string_view what) {
  return fail("Dropbox API error: the listing " + std::string(what));
}

}  // namespace

std::string scan_list_folder_body(std::string_view folder_id) {
  // nlohmann::json keeps its keys sorted, which is the order the body is written in.
  nlohmann::json body;
  body["path"] = folder_id == "/" ? std::string() : std::string(folder_id);
  body["recursive"] = false;
  body["include_media_info"] = false;
  body["include_deleted"] = false;
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ScanFile read_scan_entry(const nlohmann::json& entry, std::string_view folder_label) {
  const CloudItem item = read_entry(entry);
  ScanFile file;
  file.id = item.id;
  file.name = item.name;
  file.modified = text_member(entry, "server_modified").value_or("");
  file.path = std::string(folder_label) + "/" + file.name;
  file.size = item.size_bytes;
  file.is_folder = item.is_folder;
  if (!file.is_folder) file.hash = text_member(entry, "content_hash");
  return file;
}

Result<std::vector<ScanFile>> list_dropbox_folder_for_scan(std::string_view access_token,
                                                                   std::string_view folder_id,
                                                                   std::string_view folder_label,
                                                                   const http::PageSender& send) {
  std::vector<ScanFile> files;
  std::unordered_set<std::string> followed;
  http::Request request = post_json(kListFolderUrl, access_token, scan_list_folder_body(folder_id));
  for (std::size_t page = 0; page < http::kMaxScanPages; ++page) {
    auto reply = send(request);
    if (!reply) return std::unexpected(std::move(reply.error()));
    const auto body = requests::parse_reply(reply->body);
    if (body.is_discarded()) return fail(http::decode_error_text(request.url));
    for (const auto& entry : requests::array_member(body, "entries")) files.push_back(read_scan_entry(entry, folder_label));
    if (requests::bool_member(body, "has_more") != true) return files;
    const auto cursor = text_member(body, "cursor");
    if (!cursor || cursor->empty()) return listing_fault("asks for more entries but gives no cursor");
    // A cursor seen before would read the same pages again, and never end.
    if (!followed.insert(*cursor).second) return listing_fault("gives the same cursor twice");
    request = post_json(kListFolderContinueUrl, access_token, continue_body(*cursor));
  }
  return listing_fault("holds more than " + std::to_string(http::kMaxScanPages) + " pages");
}

Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine) {
  return list_dropbox_folder_for_scan(access_token, folder_id, folder_label,
                                      engine.rest_page_sender(kScanConnectionText, kScanStatusPrefix,
                                                              is_rate_limit));
}

}  // namespace qd::services::dropbox
