#pragma once
// The scan listing of Google Cloud Storage, which is not scanned yet: every folder fails with the notice
// the user sees.
#include <string_view>
#include <vector>

#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/scan_role.h"

namespace qd::services::gcs {

// Fails with "Google Cloud Storage scanning will be enabled in the next update." and sends nothing.
Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine);

}  // namespace qd::services::gcs
