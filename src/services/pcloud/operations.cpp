#include "services/pcloud/operations.h"

#include "services/pcloud/delete.h"

namespace qd::services::pcloud {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::pcloud),

      .account = {},

      .scan = {},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::pcloud
