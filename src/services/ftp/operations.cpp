#include "services/ftp/operations.h"

#include "services/ftp/scan_listing.h"

namespace qd::services::ftp {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::ftp),

      .account = {},

      .scan = {.list_folder = list_scan_folder},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::ftp
