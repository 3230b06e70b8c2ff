#include "services/sftp/operations.h"

#include "services/sftp/scan_listing.h"

namespace qd::services::sftp {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::sftp),

      .account = {},

      .scan = {.list_folder = list_scan_folder},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::sftp
