#include "services/onedrive/operations.h"

#include "services/onedrive/account.h"

namespace qd::services::onedrive {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::onedrive),

      .account = account_role(),

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::onedrive
