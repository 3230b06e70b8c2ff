/*
 * Builds this service's table row once, as a function-local static. The row wires in the key form
 * and check from connect, the whole-account scan listing, the ranged reads and the per-item
 * deletion.
 */
#include "services/azure_blob/operations.h"

#include "services/azure_blob/connect.h"
#include "services/azure_blob/delete.h"
#include "services/azure_blob/range_read.h"
#include "services/azure_blob/scan_listing.h"

namespace qd::services::azure_blob {
namespace {

constexpr std::string_view kNames[] = {"Azure Blob Storage"};

}  // namespace

const Operations& operations() {
  // parallel_deletes fits because each deletion builds a client of its own.
  static const Operations kRow{
      .caps = {.service = Service::azure_blob, .folder = "azure_blob", .names = kNames,
               .connect = ConnectKind::access_key, .hash = HashKind::none, .parallel_deletes = true},

      .account = {.read_key_form = read_key_form, .check_key = check_key},

      .scan = {.list_folder = list_scan_folder,
               .lists_whole_account = true,
               .range_reads = open_scan_range_reads},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::azure_blob
