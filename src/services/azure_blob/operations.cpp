#include "services/azure_blob/operations.h"

#include "services/azure_blob/delete.h"

namespace qd::services::azure_blob {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::azure_blob),

      .account = {},

      .scan = {},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::azure_blob
