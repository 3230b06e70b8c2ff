#include "services/google_drive/operations.h"

#include "services/google_drive/scan_listing.h"

namespace qd::services::google_drive {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::google_drive),

      .account = {},

      .scan = {.list_folder = list_scan_folder},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::google_drive
