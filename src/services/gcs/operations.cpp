#include "services/gcs/operations.h"

namespace qd::services::gcs {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::gcs),

      .account = {},

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::gcs
