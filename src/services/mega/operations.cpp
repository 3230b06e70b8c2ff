#include "services/mega/operations.h"

#include "services/mega/scan.h"

namespace qd::services::mega {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::mega),

      .account = {},

      .scan = {.own_scan = scan_mega},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::mega
