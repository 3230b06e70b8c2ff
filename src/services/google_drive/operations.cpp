#include "services/google_drive/operations.h"

#include "services/google_drive/account.h"

namespace qd::services::google_drive {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::google_drive),

      .account = account_role(),

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::google_drive
