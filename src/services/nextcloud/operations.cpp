#include "services/nextcloud/operations.h"

#include "services/nextcloud/range_read.h"
#include "services/nextcloud/scan_listing.h"

namespace qd::services::nextcloud {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::nextcloud),

      .account = {},

      .scan = {.list_folder = list_scan_folder, .http_dates = true, .range_reads = open_scan_range_reads},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::nextcloud
