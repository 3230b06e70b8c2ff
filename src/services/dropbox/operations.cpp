#include "services/dropbox/operations.h"

#include "services/dropbox/delete.h"

namespace qd::services::dropbox {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::dropbox),

      .account = {},

      .scan = {},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::dropbox
