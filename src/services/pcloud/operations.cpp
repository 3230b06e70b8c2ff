#include "services/pcloud/operations.h"

#include "services/pcloud/account.h"

namespace qd::services::pcloud {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::pcloud),

      .account = account_role(),

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::pcloud
