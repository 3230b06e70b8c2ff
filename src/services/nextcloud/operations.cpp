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
      .caps = {.service = Service::nextcloud, .folder = "nextcloud", .names = kNames,
               .connect = ConnectKind::access_key, .hash = HashKind::none, .parallel_deletes = false},

      .account = {.read_key_form = read_key_form, .check_key = check_key, .browse = browse_folder},

      .scan = {.list_folder = list_scan_folder, .range_reads = open_scan_range_reads},

      .remove = {.item = delete_item, .open_run = open_run},
  };
  return kRow;
}

}  // namespace qd::services::nextcloud
