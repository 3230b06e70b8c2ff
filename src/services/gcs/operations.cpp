#include "services/gcs/operations.h"

#include "services/gcs/scan_listing.h"

namespace qd::services::gcs {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::gcs),

      .account = {},

      .scan = {.list_folder = list_scan_folder},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::gcs
