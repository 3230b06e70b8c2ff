#include "services/nextcloud/operations.h"

#include "services/nextcloud/connect.h"
#include "services/nextcloud/delete.h"
#include "services/nextcloud/range_read.h"
#include "services/nextcloud/scan_listing.h"

namespace qd::services::nextcloud {
namespace {

constexpr std::string_view kNames[] = {"Nextcloud"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      .caps = {.service = Service::nextcloud, .folder = "nextcloud", .names = kNames, .connect = ConnectKind::access_key,
               .browse = true, .scan = true, .hash = HashKind::none, .deep_hash = true,
               .delete_items = true, .parallel_deletes = false},

      .account = account_role(),

      .scan = {.list_folder = list_scan_folder, .range_reads = open_scan_range_reads},

      .remove = {.item = delete_item, .open_run = open_run},
  };
  return kRow;
}

}  // namespace qd::services::nextcloud
