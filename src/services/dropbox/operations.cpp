#include "services/dropbox/operations.h"

#include "services/dropbox/account.h"
#include "services/dropbox/browse.h"
#include "services/dropbox/delete.h"
#include "services/dropbox/scan_listing.h"

namespace qd::services::dropbox {
namespace {

constexpr std::string_view kNames[] = {"Dropbox"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      .caps = {.service = Service::dropbox, .folder = "dropbox", .names = kNames,
               .connect = ConnectKind::oauth, .hash = HashKind::dropbox_content_hash, .parallel_deletes = true},

      .account = {.figures = figures_keeping_token<fetch_account>, .oauth = oauth_facts(), .browse = list_folder},

      .scan = {.list_folder = list_scan_folder},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::dropbox
