#include "services/google_drive/scan_listing.h"

#include <string>
#include <unordered_set>

#include "requests/paging.h"
#include "services/google_drive/browse.h"
#include "services/google_drive/rate_limit.h"

namespace qd::services::google_drive {

using requests::text_member;

std::string scan_page_url(std::string_view folder_id, std::string_view page_token) {
  std::string url = std::string(kFilesUrl) + "?q=" + http::url_encode(children_query(std::string(folder_id))) +
                    "&fields=nextPageToken,files(id,name,mimeType,size,md5Checksum,modifiedTime)&pageSize=1000"
                    "&supportsAllDrives=true&includeItemsFromAllDrives=true";
  if (!page_token.empty()) url += "&pageToken=" + http::url_encode(page_token);
  return url;
}

ScanFile read_scan_entry(const nlohmann::json& entry, std::string_view folder_label) {
  ScanFile file;
  file.id = text_member(entry, "id").value_or("");
  file.name = text_member(entry, "name").value_or("Unnamed");
  file.modified = text_member(entry, "modifiedTime").value_or("");
  file.path = std::string(folder_label) + "/" + file.name;
  file.hash = text_member(entry, "md5Checksum");
  file.size = requests::parse_unsigned_decimal(text_member(entry, "size").value_or("")).value_or(0);
  const auto type = text_member(entry, "mimeType");
  file.is_folder = type == kFolderMimeType;
  file.without_content = !file.is_folder && !file.hash && type && type->starts_with(kGoogleAppsMimePrefix);
  return file;
}

bool is_scanned(const nlohmann::json& entry) { return text_member(entry, "mimeType") != kShortcutMimeType; }

Result<std::vector<ScanFile>> list_google_drive_folder_for_scan(std::string_view access_token,
                                                                        std::string_view folder_id,
                                                                        std::string_view folder_label,
                                                                        const http::PageSender& send) {
  if (access_token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return fail("Google API error: the access token holds a line break or NUL and cannot be sent");
  }
  http::Request request = requests::bearer_request(scan_page_url(folder_id, ""), access_token);
  std::vector<ScanFile> files;
  std::unordered_set<std::string> tokens_seen;
  for (std::size_t page = 0; page < http::kMaxScanPages; ++page) {
    auto response = send(request);
    if (!response) return std::unexpected(std::move(response.error()));
    const auto reply = requests::parse_reply(response->body);
    if (reply.is_discarded()) return fail(http::decode_error_text(request.url));
    for (const auto& entry : requests::array_member(reply, "files")) {
      if (is_scanned(entry)) files.push_back(read_scan_entry(entry, folder_label));
    }
    const auto token = text_member(reply, "nextPageToken");
    // An empty token would ask for the first page again; the browse listing reads it as the end too.
    if (!token || token->empty()) return files;
    // The same token again would read the same pages for ever.
    if (!tokens_seen.insert(*token).second) return fail("Google API error: the listing repeated a page token");
    request.url = scan_page_url(folder_id, *token);
  }
  return fail("Google API error: the folder's listing goes on past " + std::to_string(http::kMaxScanPages) +
              " pages");
}

Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine) {
  return list_google_drive_folder_for_scan(access_token, folder_id, folder_label,
                                           engine.rest_page_sender(kScanConnectionText, kScanStatusPrefix,
                                                                   is_rate_limit));
}

}  // namespace qd::services::google_drive
