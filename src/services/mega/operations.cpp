#include "services/mega/operations.h"

namespace qd::services::mega {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::mega),

      .account = {},

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::mega
