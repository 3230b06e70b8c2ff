#include "services/s3/operations.h"

namespace qd::services::s3 {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::s3),

      .account = {},

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::s3
