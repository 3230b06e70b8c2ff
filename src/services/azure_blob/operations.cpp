#include "services/azure_blob/operations.h"

namespace qd::services::azure_blob {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::azure_blob),

      .account = {},

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::azure_blob
