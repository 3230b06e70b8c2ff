#pragma once
// The scan listing: the direct children of one folder of one account, from the service that the
// lower-cased provider name picks. Writes no log entries; the driver logs a failure and skips the folder.
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/scan_role.h"

namespace qd::scanner {

// The scan role a provider name picks by the listing's name rules (kListingRules in listing.cpp), picked
// once per scan and handed to each folder's listing.
struct PickedListing {
  std::string provider_key;                  // lower-cased, as the failure texts name it
  const services::ScanRole* role = nullptr;  // null: no rule picks the name
};

PickedListing pick_scan_listing(std::string_view provider_key);

// The picked service's own scan listing, which reads its credential from the access-token text and fails
// with its own texts; a name no rule picks, or a service without a listing, fails with "Scanning not
// supported for provider: {key}". Every listing hands the scan's cancel flag to each of its requests and
// waits, so a set flag cuts them off.
Result<std::vector<ScanFile>> list_folder_for_scan(std::string_view access_token,
                                                   const PickedListing& listing, std::string_view folder_id,
                                                   std::string_view folder_label);

// The same for one listing outside a scan, picked from `provider_key`.
Result<std::vector<ScanFile>> list_folder_for_scan(std::string_view access_token, std::string_view provider_key,
                                                   std::string_view folder_id, std::string_view folder_label);

// True when the picked listing answers the whole account whatever folder it is asked for, so one scan may
// list it once and reuse the answer.
bool lists_whole_account(const PickedListing& listing);

}  // namespace qd::scanner
