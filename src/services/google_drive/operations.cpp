#include "services/google_drive/operations.h"

namespace qd::services::google_drive {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::google_drive),

      .account = {},

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::google_drive
