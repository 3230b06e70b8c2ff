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
      .caps = {.service = Service::gcs, .folder = "gcs", .names = kNames,
               .connect = ConnectKind::key_form, .hash = HashKind::none, .parallel_deletes = false},

      .account = {.read_key_form = read_key_form, .check_key = check_key},

      .scan = {.list_folder = list_scan_folder},

      .remove = {.item = delete_item},

      // Not offered yet: the listing and the deletion only answer that they come later.
      .stated = {.scan = false, .delete_items = false},
  };
  return kRow;
}

}  // namespace qd::services::gcs
