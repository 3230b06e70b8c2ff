#include "services/gcs/operations.h"

#include "services/gcs/connect.h"
#include "services/gcs/delete.h"
#include "services/gcs/scan_listing.h"

namespace qd::services::gcs {
namespace {

constexpr std::string_view kNames[] = {"Google Cloud Storage"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      // Google Cloud Storage connects with its key only; scan and deletion answer that they come later.
      .caps = {.service = Service::gcs, .folder = "gcs", .names = kNames, .connect = ConnectKind::key_form,
               .browse = false, .scan = false, .hash = HashKind::none, .deep_hash = false,
               .delete_items = false, .parallel_deletes = false},

      .account = account_role(),

      .scan = {.list_folder = list_scan_folder},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::gcs
