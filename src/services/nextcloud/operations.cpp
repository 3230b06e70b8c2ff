#include "services/nextcloud/operations.h"

#include "services/nextcloud/connect.h"

namespace qd::services::nextcloud {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::nextcloud),

      .account = account_role(),

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::nextcloud
