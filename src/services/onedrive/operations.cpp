#include "services/onedrive/operations.h"

#include "services/onedrive/scan_listing.h"

namespace qd::services::onedrive {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::onedrive),

      .account = {},

      .scan = {.list_folder = list_scan_folder},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::onedrive
