#include "services/s3/operations.h"

#include "services/s3/connect.h"

namespace qd::services::s3 {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::s3),

      .account = account_role(),

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::s3
