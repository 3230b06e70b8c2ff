#include "services/box/operations.h"

#include "services/box/account.h"

namespace qd::services::box {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::box),

      .account = account_role(),

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::box
