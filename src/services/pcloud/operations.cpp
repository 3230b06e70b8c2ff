/*
 * Builds the single row that hands pCloud's capabilities, and its account, scan and delete
 * functions, to the rest of the program. The row is built once, on the first call, and every later
 * call returns that same object.
 */
#include "services/pcloud/operations.h"

#include "services/pcloud/account.h"
#include "services/pcloud/delete.h"
#include "services/pcloud/range_read.h"
#include "services/pcloud/scan_listing.h"

namespace qd::services::pcloud {
namespace {

constexpr std::string_view kNames[] = {"pCloud"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      .caps = {.service = Service::pcloud, .folder = "pcloud", .names = kNames,
               .connect = ConnectKind::oauth, .hash = HashKind::none, .parallel_deletes = true},

      .account = {.figures = signed_in_figures, .oauth = oauth_facts(), .browse = browse_folder},

      .scan = {.list_folder = list_scan_folder, .range_reads = open_scan_range_reads},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::pcloud
