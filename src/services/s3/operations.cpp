#include "services/s3/operations.h"

#include "services/s3/connect.h"
#include "services/s3/delete.h"
#include "services/s3/scan_listing.h"

namespace qd::services::s3 {
namespace {

constexpr std::string_view kNames[] = {"Amazon S3", "Backblaze B2", "DigitalOcean Spaces"};

}  // namespace

const Operations& operations() {
  static const Operations kRow{
      .caps = {.service = Service::s3, .folder = "s3", .names = kNames,
               .connect = ConnectKind::access_key, .hash = HashKind::etag, .parallel_deletes = true},

      .account = {.read_key_form = read_key_form, .check_key = check_key},

      .scan = {.list_folder = list_scan_folder},

      .remove = {.item = delete_item},
  };
  return kRow;
}

}  // namespace qd::services::s3
