#include "services/azure_blob/operations.h"

#include "services/azure_blob/range_read.h"
#include "services/azure_blob/scan_listing.h"

namespace qd::services::azure_blob {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::azure_blob),

      .account = {},

      .scan = {.list_folder = list_scan_folder,
               .lists_whole_account = true,
               .range_reads = open_scan_range_reads},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::azure_blob
