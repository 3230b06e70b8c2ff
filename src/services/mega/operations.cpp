#include "services/mega/operations.h"

#include "services/mega/connect.h"

namespace qd::services::mega {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::mega),

      .account = account_role(),

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::mega
