#include "services/pcloud/operations.h"

#include "services/pcloud/range_read.h"
#include "services/pcloud/scan_listing.h"

namespace qd::services::pcloud {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::pcloud),

      .account = {},

      .scan = {.list_folder = list_scan_folder, .http_dates = true, .range_reads = open_scan_range_reads},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::pcloud
