#include "services/sftp/operations.h"

namespace qd::services::sftp {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::sftp),

      .account = {},

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::sftp
