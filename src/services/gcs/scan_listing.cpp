#include "services/gcs/scan_listing.h"

namespace qd::services::gcs {

Result<std::vector<ScanFile>> list_scan_folder(std::string_view, std::string_view, std::string_view,
                                               const ScanListingEngine&) {
  return fail("Google Cloud Storage scanning will be enabled in the next update.");
}

}  // namespace qd::services::gcs
