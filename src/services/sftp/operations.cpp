#include "services/sftp/operations.h"

#include "services/sftp/delete.h"

namespace qd::services::sftp {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::sftp),

      .account = {},

      .scan = {},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::sftp
