#include "services/onedrive/operations.h"

#include "services/onedrive/account.h"
#include "services/onedrive/browse.h"
#include "services/onedrive/delete.h"
#include "services/onedrive/scan_listing.h"

namespace qd::services::onedrive {
namespace {

constexpr std::string_view kNames[] = {"OneDrive"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      .caps = {.service = Service::onedrive, .folder = "onedrive", .names = kNames,
               .connect = ConnectKind::oauth, .hash = HashKind::quick_xor_or_sha1, .parallel_deletes = true},

      .account = {.figures = figures_keeping_token<fetch_account>, .oauth = oauth_facts(), .browse = list_folder},

      .scan = {.list_folder = list_scan_folder},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::onedrive
