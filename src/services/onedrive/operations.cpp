#include "services/onedrive/operations.h"

namespace qd::services::onedrive {

const Operations& operations() {
  static const Operations kRow{
      .caps = &capabilities(Service::onedrive),

      .account = {},

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::onedrive
