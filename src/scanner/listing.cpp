#include "scanner/listing.h"

#include <string>

#include "auth/credentials.h"
#include "auth/display_texts.h"
#include "scanner/provider_key.h"
#include "services/nextcloud/scan_listing.h"

namespace qd::scanner {
namespace {

std::unexpected<Error> not_in_this_build(std::string_view service) {
  return fail(std::string(service) + " scanning is not available in this build");
}

Result<std::vector<ScanFile>> list_nextcloud(std::string_view access_token, std::string_view folder_id,
                                             std::string_view folder_label) {
  auto packed = auth::read_packed_credential(access_token);
  if (!packed) return fail("Invalid Nextcloud credentials");
  const services::nextcloud::DavAccount account{packed->first, packed->middle, packed->last};
  auto files = services::nextcloud::list_nextcloud_folder_for_scan(account, folder_id, folder_label);
  // The server's HTTP date becomes year-month-day, the date form every other listing shows.
  if (files) {
    for (auto& file : *files) file.modified = auth::convert_http_date(file.modified);
  }
  return files;
}

Result<std::vector<ScanFile>> list_file_server(std::string_view access_token, std::string_view service,
                                               std::string_view invalid_text) {
  if (!auth::read_packed_credential(access_token)) return fail(std::string(invalid_text));
  return not_in_this_build(service);
}

}  // namespace

Result<std::vector<ScanFile>> list_folder_for_scan(std::string_view access_token, std::string_view provider_key,
                                                   std::string_view folder_id, std::string_view folder_label) {
  const std::string_view key = provider_key;
  if (names_google_cloud_storage(key)) return fail("Google Cloud Storage scanning will be enabled in the next update.");
  if (contains(key, "google")) return not_in_this_build("Google Drive");
  if (contains(key, "onedrive")) return not_in_this_build("OneDrive");
  if (contains(key, "dropbox")) return not_in_this_build("Dropbox");
  if (contains(key, "nextcloud")) return list_nextcloud(access_token, folder_id, folder_label);
  if (contains(key, "pcloud")) return not_in_this_build("pCloud");
  if (names_s3(key)) return not_in_this_build("S3");
  if (contains(key, "azure")) return not_in_this_build("Azure Blob Storage");
  if (key == "sftp") return list_file_server(access_token, "SFTP", "Invalid SFTP credentials");
  if (key == "ftp") return list_file_server(access_token, "FTP", "Invalid FTP credentials");
  return fail("Scanning not supported for provider: " + std::string(key));
}

}  // namespace qd::scanner
