#include "services/sftp/operations.h"

#include "services/sftp/connect.h"
#include "services/sftp/delete.h"
#include "services/sftp/scan_listing.h"

namespace qd::services::sftp {
namespace {

constexpr std::string_view kNames[] = {"SFTP"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      .caps = {.service = Service::sftp, .folder = "sftp", .names = kNames, .connect = ConnectKind::access_key,
               .browse = false, .scan = true, .hash = HashKind::none, .deep_hash = false,
               .delete_items = true, .parallel_deletes = true},

      .account = account_role(),

      .scan = {.list_folder = list_scan_folder},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::sftp
