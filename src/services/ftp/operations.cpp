#include "services/ftp/operations.h"

#include "services/ftp/connect.h"

namespace qd::services::ftp {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::ftp),

      .account = account_role(),

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::ftp
