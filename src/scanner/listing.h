#pragma once
// The scan listing: the direct children of one folder of one account, from the service that the
// lower-cased provider name picks. Writes no log entries; the driver logs a failure and skips the folder.
#include <string_view>
#include <vector>

#include "platform/runtime/error.h"
#include "records/scan_file.h"

namespace qd::scanner {

// Tests, in order: Google Cloud Storage (fails with "Google Cloud Storage scanning will be enabled in the
// next update."), "google" (Google Drive), "onedrive", "dropbox", "nextcloud", "pcloud", the S3-compatible
// names, "azure", equals "sftp", equals "ftp"; any other name (Box) fails with "Scanning not supported for
// provider: {key}". Nextcloud lists through its WebDAV PROPFIND with the packed credential (user before
// the first ":::", server URL after the last; else "Invalid Nextcloud credentials"), its dates converted
// to year-month-day. S3: the packed credential (key id, secret, region or endpoint; else "Invalid S3
// credentials") and list_s3_folder_for_scan. Azure: list_azure_blobs of the whole account on the
// blocking pool, whatever the folder. FTP and SFTP: user, password, host text ("Invalid FTP credentials" /
// "Invalid SFTP credentials" when it does not split), the host's port or 21 / 22, the listing on the
// blocking pool with waits that the scan's cancel flag ends. Google Drive, OneDrive and Dropbox pages pass
// the throttle and the attempt loop, each request and wait ended by that flag too; pCloud lists on the
// account's regional host.
Result<std::vector<ScanFile>> list_folder_for_scan(std::string_view access_token, std::string_view provider_key,
                                                   std::string_view folder_id, std::string_view folder_label);

// True when the dispatch sends `provider_key` to a listing that answers the whole account whatever
// folder it is asked for (Azure Blob Storage), so one scan may list it once and reuse the answer.
bool lists_whole_account(std::string_view provider_key);

}  // namespace qd::scanner
