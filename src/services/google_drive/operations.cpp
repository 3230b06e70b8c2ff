#include "services/google_drive/operations.h"

#include "services/google_drive/delete.h"

namespace qd::services::google_drive {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::google_drive),

      .account = {},

      .scan = {},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::google_drive
