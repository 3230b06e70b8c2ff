#include "services/dropbox/operations.h"

namespace qd::services::dropbox {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::dropbox),

      .account = {},

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::dropbox
