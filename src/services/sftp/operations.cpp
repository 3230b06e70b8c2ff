#include "services/sftp/operations.h"

#include "services/sftp/connect.h"

namespace qd::services::sftp {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::sftp),

      .account = account_role(),

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::sftp
