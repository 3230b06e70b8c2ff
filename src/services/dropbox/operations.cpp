#include "services/dropbox/operations.h"

#include "services/dropbox/account.h"

namespace qd::services::dropbox {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::dropbox),

      .account = account_role(),

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::dropbox
