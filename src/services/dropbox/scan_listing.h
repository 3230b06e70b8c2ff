#pragma once
// The scan listing of Dropbox: the direct children of one folder, page after page (list_folder, then
// list_folder/continue with the reply's cursor). Each page goes out through the caller's sender, which in
// the product is the scan's attempt loop behind the request throttle.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/page_sender.h"
#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/scan_role.h"

namespace qd::services::dropbox {

// The texts of the attempt loop for the scan listing.
inline constexpr std::string_view kScanConnectionText = "Failed to connect to Dropbox API";
inline constexpr std::string_view kScanStatusPrefix = "Dropbox API error: HTTP ";

// The JSON body of the first request, keys in alphabetical order: "include_deleted", "include_media_info",
// "path" (the folder id; "" and "/" both name the root) and "recursive", the flags all false.
std::string scan_list_folder_body(std::string_view folder_id);

// One entry of the reply's "entries": id = "path_lower" (the folder id of a child's own listing), name
// ("Unnamed" without one), modified = "server_modified" as sent, path = "{folder_label}/{name}", hash =
// "content_hash" for files, size when a non-negative integer, is_folder when ".tag" is "folder".
ScanFile read_scan_entry(const nlohmann::json& entry, std::string_view folder_label);

// Every child of the folder in the service's order, or one failure for the whole folder (the items of
// earlier pages are dropped with it): the sender's failure; the HTTP client's decoding description for a
// body that is not JSON; "Dropbox API error: the listing asks for more entries but gives no cursor" for
// "has_more" true without a cursor text; "... gives the same cursor twice" for a cursor that was already
// followed; "... holds more than {http::kMaxScanPages} pages" past the cap.
Result<std::vector<ScanFile>> list_dropbox_folder_for_scan(std::string_view access_token,
                                                                   std::string_view folder_id,
                                                                   std::string_view folder_label,
                                                                   const http::PageSender& send);

// The scan role's listing: list_dropbox_folder_for_scan with the engine's page sender, this service's texts
// and its rate-limit test.
Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine);

}  // namespace qd::services::dropbox
