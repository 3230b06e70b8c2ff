#include "services/ftp/operations.h"

#include "services/ftp/delete.h"

namespace qd::services::ftp {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::ftp),

      .account = {},

      .scan = {},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::ftp
