#include "services/google_drive/operations.h"

#include "services/google_drive/account.h"
#include "services/google_drive/browse.h"
#include "services/google_drive/delete.h"
#include "services/google_drive/scan_listing.h"

namespace qd::services::google_drive {
namespace {

constexpr std::string_view kNames[] = {"Google Drive"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      .caps = {.service = Service::google_drive, .folder = "google_drive", .names = kNames,
               .connect = ConnectKind::oauth, .hash = HashKind::md5, .parallel_deletes = true},

      .account = {.figures = figures_keeping_token<fetch_account>, .oauth = oauth_facts(), .browse = list_folder},

      .scan = {.list_folder = list_scan_folder},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::google_drive
