#include "services/onedrive/operations.h"

#include "services/onedrive/account.h"
#include "services/onedrive/delete.h"
#include "services/onedrive/scan_listing.h"

namespace qd::services::onedrive {
namespace {

constexpr std::string_view kNames[] = {"OneDrive"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      .caps = {.service = Service::onedrive, .folder = "onedrive", .names = kNames, .connect = ConnectKind::oauth,
               .browse = true, .scan = true, .hash = HashKind::quick_xor_or_sha1, .deep_hash = false,
               .delete_items = true, .parallel_deletes = true},

      .account = account_role(),

      .scan = {.list_folder = list_scan_folder},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::onedrive
