#include "services/dropbox/operations.h"

#include "services/dropbox/scan_listing.h"

namespace qd::services::dropbox {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::dropbox),

      .account = {},

      .scan = {.list_folder = list_scan_folder},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::dropbox
