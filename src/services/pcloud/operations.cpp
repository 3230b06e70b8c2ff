#include "services/pcloud/operations.h"

namespace qd::services::pcloud {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::pcloud),

      .account = {},

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::pcloud
