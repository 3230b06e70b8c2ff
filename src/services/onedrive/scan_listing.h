#pragma once
// The scan listing of OneDrive: every child of one folder through Microsoft Graph, following
// "@odata.nextLink", each page sent through the caller's attempt loop (request throttle and retries), so
// this folder needs no link to the scan engine.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/page_sender.h"
#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/scan_role.h"

namespace qd::services::onedrive {

// The texts of the attempt loop: after the sixth attempt without a reply, and before the status of a
// refused reply ("OneDrive API error: HTTP 404 Not Found").
inline constexpr std::string_view kScanConnectionText = "Failed to connect to OneDrive API";
inline constexpr std::string_view kScanStatusPrefix = "OneDrive API error: HTTP ";

// The first page's address: the item's children (the id percent-encoded as one path segment) with the
// fields the scan reads and the service's own page size. Fails for the ids "." and "..".
Result<std::string> scan_first_page_url(std::string_view folder_id);

// One element of the reply's "value": id, name ("Unnamed" when missing), lastModifiedDateTime as sent,
// path "{folder_label}/{name}", size when a non-negative 64-bit integer (else 0), a folder when "folder"
// holds an object; a file's hash is file.hashes.quickXorHash, else file.hashes.sha1Hash, else none.
ScanFile read_scan_entry(const nlohmann::json& entry, std::string_view folder_label);

// Whether an element of "value" takes part in a scan: every one but a package (a OneNote notebook), which
// is neither a file nor a folder the scan can read.
bool is_scanned(const nlohmann::json& entry);

// Every child of `folder_id` but packages, in the service's order over all pages, or one failure (the items of earlier
// pages are dropped with it): the failure of `send`, the decoding description for a body that is not JSON,
// "OneDrive API error: the next page link leaves Microsoft Graph" (nothing is sent to it), "OneDrive API
// error: the listing repeated a next page link" and "OneDrive API error: the folder's listing goes on past
// 10000 pages". An access token holding CR, LF or NUL is refused before any request.
Result<std::vector<ScanFile>> list_onedrive_folder_for_scan(std::string_view access_token,
                                                                    std::string_view folder_id,
                                                                    std::string_view folder_label,
                                                                    const http::PageSender& send);

// The scan role's listing: list_onedrive_folder_for_scan with the engine's page sender and this service's
// texts.
Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine);

}  // namespace qd::services::onedrive
