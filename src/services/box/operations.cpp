#include "services/box/operations.h"

#include "services/box/account.h"

namespace qd::services::box {
namespace {

constexpr std::string_view kNames[] = {"Box"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      // Box signs in but has no listing or deletion.
      .caps = {.service = Service::box, .folder = "box", .names = kNames,
               .connect = ConnectKind::oauth, .hash = HashKind::none, .parallel_deletes = false},

      .account = {.figures = signed_in_figures, .oauth = oauth_facts()},

      .scan = {},

      .remove = {},
  };
  return kRow;
}

}  // namespace qd::services::box
