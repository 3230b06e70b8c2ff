#pragma once
// The scan listing of Azure Blob Storage: every blob of every container of the account, whatever folder
// the scan asked for. Blocking: run it on the blocking pool.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/azure_blob/account.h"
#include "services/scan_role.h"

namespace qd::services::azure_blob {

// Lists the containers page by page and, for each in order, its blobs page by page (flat: no prefix, no
// delimiter). Each blob gives id "{container}|||{blob}", name the blob name, path "{container}/{blob}",
// modified as format_last_modified, no hash, size its content length; a blob without a name is left out.
// Fails with "Invalid Azure credentials" (no request made), "Azure container list error: {}" or "Azure blob
// list error: {}" with the client's error text (a repeated page marker and more than max_pages pages
// included); whatever was gathered is dropped. A set `cancel` cuts off the request in flight and asks for
// no further page (kind cancelled).
Result<std::vector<ScanFile>> list_azure_blobs(std::string_view credential_text,
                                               const BlobService& service = {},
                                               const std::atomic<bool>* cancel = nullptr);

// The service's HTTP date ("Tue, 05 Mar 2024 09:05:03 GMT") as "2024-03-05 9:05:03.0 +00:00:00": date,
// hour without a leading zero, nanoseconds without trailing zeros (at least one digit), UTC offset. Empty
// when the text is not such a date.
std::string format_last_modified(std::string_view http_date);

// The scan role's listing: list_azure_blobs of the whole account on the blocking pool, whatever the folder,
// cut off by the engine's cancel flag.
Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine);

}  // namespace qd::services::azure_blob
