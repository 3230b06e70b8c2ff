#include "services/mega/operations.h"

#include "services/mega/delete.h"

namespace qd::services::mega {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::mega),

      .account = {},

      .scan = {},

      .remove = {.whole_list = delete_items},
  };
  return kRow;
}

}  // namespace qd::services::mega
