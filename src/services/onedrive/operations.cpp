#include "services/onedrive/operations.h"

#include "services/onedrive/delete.h"

namespace qd::services::onedrive {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::onedrive),

      .account = {},

      .scan = {},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::onedrive
