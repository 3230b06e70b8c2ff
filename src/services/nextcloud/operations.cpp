#include "services/nextcloud/operations.h"

namespace qd::services::nextcloud {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::nextcloud),

      .account = {},

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::nextcloud
