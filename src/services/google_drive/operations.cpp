#include "services/google_drive/operations.h"

#include "services/google_drive/account.h"
#include "services/google_drive/delete.h"
#include "services/google_drive/scan_listing.h"

namespace qd::services::google_drive {
namespace {

constexpr std::string_view kNames[] = {"Google Drive"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      .caps = {.service = Service::google_drive, .folder = "google_drive", .names = kNames, .connect = ConnectKind::oauth,
               .browse = true, .scan = true, .hash = HashKind::md5, .deep_hash = false,
               .delete_items = true, .parallel_deletes = true},

      .account = account_role(),

      .scan = {.list_folder = list_scan_folder},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::google_drive
