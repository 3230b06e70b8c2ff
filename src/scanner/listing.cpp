#include "scanner/listing.h"
#include "services/server_account.h"

#include <functional>
#include <string>

#include "auth/connect_access_key.h"
#include "records/credentials.h"
#include "auth/display_texts.h"
#include "requests/throttle.h"
#include "records/scan_cancel.h"
#include "platform/ftp/blocking_task.h"
#include "platform/http/page_sender.h"
#include "scanner/attempt_loop.h"
#include "scanner/provider_key.h"
#include "services/azure_blob/scan_listing.h"
#include "services/dropbox/scan_listing.h"
#include "services/ftp/scan_listing.h"
#include "services/google_drive/scan_listing.h"
#include "services/nextcloud/scan_listing.h"
#include "services/onedrive/scan_listing.h"
#include "services/pcloud/scan_listing.h"
#include "services/s3/scan_listing.h"
#include "services/sftp/scan_listing.h"

namespace qd::scanner {
namespace {

// Sends one page of a REST listing through the attempt loop: the request throttle before every attempt,
// retries included; cancel_scan cuts short the throttle wait, the back-off waits and the request itself.
http::PageSender rest_page_sender(AttemptTexts texts) {
  return [texts](const http::Request& request) {
    http::Request cancellable = request;
    cancellable.cancel = &scan_cancel_flag();
    return run_attempt_loop([&] { return http::perform(cancellable); }, texts, &scan_cancel_flag(),
                            [] { throttle_unless_cancelled(&scan_cancel_flag()); });
  };
}

Result<std::vector<ScanFile>> list_nextcloud(std::string_view access_token, std::string_view folder_id,
                                             std::string_view folder_label) {
  auto packed = records::read_packed_credential(access_token);
  if (!packed) return fail("Invalid Nextcloud credentials");
  const services::nextcloud::DavAccount account{packed->first, packed->middle, packed->last};
  auto files = services::nextcloud::list_nextcloud_folder_for_scan(account, folder_id, folder_label);
  // The server's HTTP date becomes year-month-day, the date form every other listing shows.
  if (files) {
    for (auto& file : *files) file.modified = auth::convert_http_date(file.modified);
  }
  return files;
}

Result<std::vector<ScanFile>> list_s3(std::string_view access_token, std::string_view folder_id,
                                      std::string_view folder_label) {
  auto packed = records::read_packed_credential(access_token);
  if (!packed) return fail("Invalid S3 credentials");
  const services::s3::S3Account account{packed->first, packed->middle, packed->last};
  return services::s3::list_s3_folder_for_scan(account, folder_id, folder_label);
}

Result<std::vector<ScanFile>> list_azure(std::string_view access_token) {
  return net::run_blocking_task(
      [token = std::string(access_token)] { return services::azure_blob::list_azure_blobs(token); });
}

// FTP and SFTP: user, password and host text ("host", "host:port", with or without the scheme), each
// listing on a blocking task of its own with copies of every text.
template <class Lister>
Result<std::vector<ScanFile>> list_file_server(Lister lister, std::uint16_t default_port,
                                               std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label, std::string_view invalid_text) {
  auto packed = records::read_packed_credential(access_token);
  if (!packed) return fail(std::string(invalid_text));
  auto target = services::parse_host_port(packed->last, default_port);
  return net::run_blocking_task([lister, target = std::move(target), packed = std::move(*packed),
                                 folder = std::string(folder_id), label = std::string(folder_label)] {
    net::Timeouts timeouts;
    timeouts.cancel = &scan_cancel_flag();  // a stopped server must not hold the scan for the reply time-out
    return lister(target.host, target.port, packed.first, packed.middle, folder, label, timeouts);
  });
}

// pCloud sends HTTP dates; the scan shows year-month-day, as for every other listing.
Result<std::vector<ScanFile>> list_pcloud(std::string_view access_token, std::string_view folder_id,
                                          std::string_view folder_label) {
  auto files = services::pcloud::list_pcloud_folder_for_scan(access_token, folder_id, folder_label);
  if (files) {
    for (auto& file : *files) file.modified = auth::convert_http_date(file.modified);
  }
  return files;
}

}  // namespace

Result<std::vector<ScanFile>> list_folder_for_scan(std::string_view access_token, std::string_view provider_key,
                                                   std::string_view folder_id, std::string_view folder_label) {
  const std::string_view key = provider_key;
  if (names_google_cloud_storage(key)) return fail("Google Cloud Storage scanning will be enabled in the next update.");
  if (contains(key, "google")) {
    namespace drive = services::google_drive;
    return drive::list_google_drive_folder_for_scan(
        access_token, folder_id, folder_label, rest_page_sender({drive::kScanConnectionText, drive::kScanStatusPrefix}));
  }
  if (contains(key, "onedrive")) {
    namespace onedrive = services::onedrive;
    return onedrive::list_onedrive_folder_for_scan(
        access_token, folder_id, folder_label,
        rest_page_sender({onedrive::kScanConnectionText, onedrive::kScanStatusPrefix}));
  }
  if (contains(key, "dropbox")) {
    namespace dropbox = services::dropbox;
    return dropbox::list_dropbox_folder_for_scan(
        access_token, folder_id, folder_label,
        rest_page_sender({dropbox::kScanConnectionText, dropbox::kScanStatusPrefix}));
  }
  if (contains(key, "nextcloud")) return list_nextcloud(access_token, folder_id, folder_label);
  if (contains(key, "pcloud")) return list_pcloud(access_token, folder_id, folder_label);
  if (names_s3(key)) return list_s3(access_token, folder_id, folder_label);
  if (contains(key, "azure")) return list_azure(access_token);
  if (key == "sftp") {
    return list_file_server(services::sftp::list_sftp_tree_blocking, 22, access_token, folder_id, folder_label,
                            "Invalid SFTP credentials");
  }
  if (key == "ftp") {
    return list_file_server(services::ftp::list_ftp_tree_blocking, 21, access_token, folder_id, folder_label,
                            "Invalid FTP credentials");
  }
  return fail("Scanning not supported for provider: " + std::string(key));
}

bool lists_whole_account(std::string_view provider_key) {
  const std::string_view key = provider_key;
  if (names_google_cloud_storage(key)) return false;
  for (std::string_view earlier : {"google", "onedrive", "dropbox", "nextcloud", "pcloud"}) {
    if (contains(key, earlier)) return false;
  }
  return !names_s3(key) && contains(key, "azure");
}

}  // namespace qd::scanner
