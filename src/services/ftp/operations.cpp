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
      .caps = {.service = Service::ftp, .folder = "ftp", .names = kNames,
               .connect = ConnectKind::access_key, .hash = HashKind::none, .parallel_deletes = true},

      .account = {.read_key_form = read_key_form, .check_key = check_key},

      .scan = {.list_folder = list_scan_folder},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::ftp
