#include "services/pcloud/operations.h"

#include "services/pcloud/account.h"
#include "services/pcloud/delete.h"
#include "services/pcloud/range_read.h"
#include "services/pcloud/scan_listing.h"

namespace qd::services::pcloud {
namespace {

constexpr std::string_view kNames[] = {"pCloud"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      .caps = {.service = Service::pcloud, .folder = "pcloud", .names = kNames, .connect = ConnectKind::oauth,
               .browse = true, .scan = true, .hash = HashKind::none, .deep_hash = true,
               .delete_items = true, .parallel_deletes = true},

      .account = account_role(),

      .scan = {.list_folder = list_scan_folder, .range_reads = open_scan_range_reads},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::pcloud
