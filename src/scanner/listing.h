#pragma once
// The scan listing: the direct children of one folder of one account, from the service that the
// lower-cased provider name picks. Writes no log entries; the driver logs a failure and skips the folder.
#include <optional>
#include <string_view>
#include <vector>

#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/capabilities.h"

namespace qd::scanner {

// The service is the first of kListingRules (listing.cpp) that matches; Google Cloud Storage fails with
// "Google Cloud Storage scanning will be enabled in the next update.", and a name no rule matches (Box)
// with "Scanning not supported for provider: {key}". The service's scan listing reads its own credential
// (else "Invalid Nextcloud credentials", "Invalid S3 credentials", "Invalid FTP credentials", "Invalid SFTP
// credentials"); Nextcloud's and pCloud's HTTP dates are shown as year-month-day. Azure lists the whole
// account on the blocking pool, whatever the folder. FTP and SFTP list on the blocking pool. Google Drive,
// OneDrive and Dropbox pages pass the throttle and the attempt loop. Every listing hands the scan's cancel
// flag to each of its requests and waits, so a set flag cuts them off.
Result<std::vector<ScanFile>> list_folder_for_scan(std::string_view access_token, std::string_view provider_key,
                                                   std::string_view folder_id, std::string_view folder_label);

// The service whose listing `provider_key` reaches (the first of kListingRules that matches), else none.
std::optional<services::Service> listing_service(std::string_view provider_key);

// True when the dispatch sends `provider_key` to a listing that answers the whole account whatever
// folder it is asked for (Azure Blob Storage), so one scan may list it once and reuse the answer.
bool lists_whole_account(std::string_view provider_key);

}  // namespace qd::scanner
