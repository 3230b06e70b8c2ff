#include "services/box/operations.h"

namespace qd::services::box {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::box),

      .account = {},

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::box
