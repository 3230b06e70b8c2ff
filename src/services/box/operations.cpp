#include "services/box/operations.h"

#include "services/box/account.h"

namespace qd::services::box {
namespace {

constexpr std::string_view kNames[] = {"Box"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      // Box signs in but has no listing or deletion.
      .caps = {.service = Service::box, .folder = "box", .names = kNames, .connect = ConnectKind::oauth,
               .browse = false, .scan = false, .hash = HashKind::none, .deep_hash = false,
               .delete_items = false, .parallel_deletes = false},

      .account = account_role(),

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::box
