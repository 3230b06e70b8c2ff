#include "services/gcs/operations.h"

#include "services/gcs/connect.h"

namespace qd::services::gcs {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::gcs),

      .account = account_role(),

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::gcs
