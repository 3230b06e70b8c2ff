#include "services/mega/operations.h"

#include "services/mega/connect.h"
#include "services/mega/delete.h"
#include "services/mega/scan_source.h"

namespace qd::services::mega {
namespace {

constexpr std::string_view kNames[] = {"Mega"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      .caps = {.service = Service::mega, .folder = "mega", .names = kNames,
               .connect = ConnectKind::mega_login, .hash = HashKind::none, .parallel_deletes = false},

      .account = {.login = login, .browse = browse_folder},

      .scan = {.node_tree = scan_source()},

      .remove = {.whole_list = delete_items},
  };
  return kRow;
}

}  // namespace qd::services::mega
