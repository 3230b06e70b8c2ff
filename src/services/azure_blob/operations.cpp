#include "services/azure_blob/operations.h"

#include "services/azure_blob/connect.h"

namespace qd::services::azure_blob {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::azure_blob),

      .account = account_role(),

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::azure_blob
