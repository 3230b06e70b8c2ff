#include "services/nextcloud/operations.h"

#include "services/nextcloud/delete.h"

namespace qd::services::nextcloud {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::nextcloud),

      .account = {},

      .scan = {},

      .remove = {.item = delete_item, .open_run = open_run},
  };
  return kRow;
}

}  // namespace qd::services::nextcloud
