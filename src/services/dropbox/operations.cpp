#include "services/dropbox/operations.h"

#include "services/dropbox/account.h"
#include "services/dropbox/delete.h"
#include "services/dropbox/scan_listing.h"

namespace qd::services::dropbox {
namespace {

constexpr std::string_view kNames[] = {"Dropbox"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      .caps = {.service = Service::dropbox, .folder = "dropbox", .names = kNames, .connect = ConnectKind::oauth,
               .browse = true, .scan = true, .hash = HashKind::dropbox_content_hash, .deep_hash = false,
               .delete_items = true, .parallel_deletes = true},

      .account = account_role(),

      .scan = {.list_folder = list_scan_folder},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::dropbox
