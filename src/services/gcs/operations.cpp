#include "services/gcs/operations.h"

#include "services/gcs/delete.h"

namespace qd::services::gcs {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::gcs),

      .account = {},

      .scan = {},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::gcs
