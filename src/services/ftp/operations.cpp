#include "services/ftp/operations.h"

#include "services/ftp/connect.h"
#include "services/ftp/delete.h"
#include "services/ftp/scan_listing.h"

namespace qd::services::ftp {
namespace {

constexpr std::string_view kNames[] = {"FTP"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      .caps = {.service = Service::ftp, .folder = "ftp", .names = kNames, .connect = ConnectKind::access_key,
               .browse = false, .scan = true, .hash = HashKind::none, .deep_hash = false,
               .delete_items = true, .parallel_deletes = true},

      .account = account_role(),

      .scan = {.list_folder = list_scan_folder},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::ftp
