#pragma once
// The scan listing of Google Drive: every child of one folder, page after page, each page sent through the
// caller's attempt loop (request throttle and retries), so this folder needs no link to the scan engine.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/page_sender.h"
#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/scan_role.h"

namespace qd::services::google_drive {

// The texts of the attempt loop: after the sixth attempt without a reply, and before the status of a
// refused reply ("Google API error: HTTP 404 Not Found").
inline constexpr std::string_view kScanConnectionText = "Failed to connect to Google API";
inline constexpr std::string_view kScanStatusPrefix = "Google API error: HTTP ";

// The address of one page: the files endpoint, the children query of `folder_id` (escaped for the query
// syntax and percent-encoded, so an id cannot add terms or parameters), the fields the scan reads, 1000
// entries per page, shared drives included, and "&pageToken=" with the encoded token after the first page.
std::string scan_page_url(std::string_view folder_id, std::string_view page_token);

// One element of the reply's "files": id, name ("Unnamed" when missing), modifiedTime as sent, path
// "{folder_label}/{name}", md5Checksum as the hash, size from its decimal text (else 0), a folder when the
// mimeType is the folder type, without content when it is another Google type and has no md5Checksum (a
// Google document). Keys of another JSON type count as missing.
ScanFile read_scan_entry(const nlohmann::json& entry, std::string_view folder_label);

// Whether an element of "files" takes part in a scan: every one but a shortcut, which points at an item
// listed in its own folder and holds nothing itself.
bool is_scanned(const nlohmann::json& entry);

// Every child of `folder_id` but shortcuts, in the service's order over all pages (a missing or empty
// nextPageToken ends the listing), or one failure (the items of earlier
// pages are dropped with it): the failure of `send`, the decoding description for a body that is not JSON,
// "Google API error: the listing repeated a page token" and "Google API error: the folder's listing goes
// on past 10000 pages". An access token holding CR, LF or NUL is refused before any request.
Result<std::vector<ScanFile>> list_google_drive_folder_for_scan(std::string_view access_token,
                                                                        std::string_view folder_id,
                                                                        std::string_view folder_label,
                                                                        const http::PageSender& send);

// The scan role's listing: list_google_drive_folder_for_scan with the engine's page sender, this service's
// texts and its rate-limit test.
Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine);

}  // namespace qd::services::google_drive
