#include "services/ftp/operations.h"

namespace qd::services::ftp {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::ftp),

      .account = {},

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::ftp
