#include "services/s3/operations.h"

#include "services/s3/delete.h"

namespace qd::services::s3 {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::s3),

      .account = {},

      .scan = {},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::s3
