#include "services/s3/operations.h"

#include "services/s3/scan_listing.h"

namespace qd::services::s3 {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::s3),

      .account = {},

      .scan = {.list_folder = list_scan_folder},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::s3
