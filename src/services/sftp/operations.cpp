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
      .caps = {.service = Service::sftp, .folder = "sftp", .names = kNames,
               .connect = ConnectKind::access_key, .hash = HashKind::none, .parallel_deletes = true},

      .account = {.read_key_form = read_key_form, .check_key = check_key},

      .scan = {.list_folder = list_scan_folder},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::sftp
