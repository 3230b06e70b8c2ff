#include "scanner/delete_cloud_item.h"
#include "services/server_account.h"

#include <string>

#include "auth/connect_access_key.h"
#include "records/credentials.h"
#include "platform/ftp/blocking_task.h"
#include "scanner/delete_dropbox.h"
#include "scanner/delete_google_drive.h"
#include "scanner/delete_onedrive.h"
#include "scanner/delete_pcloud.h"
#include "scanner/provider_key.h"
#include "services/azure_blob/delete.h"
#include "services/ftp/delete.h"
#include "services/s3/delete.h"
#include "services/sftp/delete.h"

namespace qd::scanner {
namespace {

constexpr std::string_view kAzureItemSeparator = "|||";

Result<void> delete_s3(const ItemDeleters& deleters, std::string_view item_id,
                       std::string_view access_token) {
  if (!records::read_packed_credential(access_token)) return fail("Invalid S3 credentials for deletion");
  return deleters.s3(access_token, item_id);
}

Result<void> delete_azure(const ItemDeleters& deleters, std::string_view item_id,
                          std::string_view access_token) {
  const std::size_t cut = item_id.find(kAzureItemSeparator);
  const std::string_view container = item_id.substr(0, cut);
  const std::string_view blob =
      cut == std::string_view::npos ? std::string_view{} : item_id.substr(cut + kAzureItemSeparator.size());
  // Exactly one separator, and neither half empty: an empty blob name would address the container.
  if (cut == std::string_view::npos || blob.find(kAzureItemSeparator) != std::string_view::npos ||
      container.empty() || blob.empty()) {
    return fail("Invalid Azure item ID");
  }
  return deleters.azure_blob(access_token, container, blob);
}

template <class Deleter>
Result<void> delete_on_file_server(const Deleter& deleter, std::string_view item_id,
                                   std::string_view access_token, std::string_view invalid_text) {
  auto packed = records::read_packed_credential(access_token);
  if (!packed) return fail(std::string(invalid_text));
  return deleter(packed->last, packed->first, packed->middle, item_id);
}

// One file-server deletion on a blocking task of its own, with copies of every text: a run that gives up
// after another item's failure stops waiting and the task ends unobserved.
template <class Remover>
Result<void> remove_on_file_server(Remover remover, std::uint16_t default_port, std::string_view host_text,
                                   std::string_view user, std::string_view password, std::string_view path) {
  auto target = services::parse_host_port(host_text, default_port);
  return net::run_blocking_task([remover, target = std::move(target), user = std::string(user),
                                 password = std::string(password), path = std::string(path)] {
    return remover(target.host, target.port, user, password, path, net::Timeouts{});
  });
}

}  // namespace

ItemDeleters default_item_deleters(std::function<void()> throttle) {
  ItemDeleters d;
  d.google_drive = [throttle](std::string_view id, std::string_view token) {
    return delete_google_drive_file(id, token, throttle);
  };
  d.onedrive = [throttle](std::string_view id, std::string_view token) {
    return delete_onedrive_item(id, token, throttle);
  };
  d.dropbox = [throttle](std::string_view id, std::string_view token) {
    return delete_dropbox_entry(id, token, throttle);
  };
  d.pcloud = delete_pcloud_item;
  d.s3 = [](std::string_view access_token, std::string_view item_id) -> Result<void> {
    auto packed = records::read_packed_credential(access_token);
    if (!packed) return fail("Invalid S3 credentials for deletion");
    return services::s3::delete_s3_object({packed->first, packed->middle, packed->last}, item_id);
  };
  d.azure_blob = [](std::string_view credential_text, std::string_view container,
                    std::string_view blob) -> Result<void> {
    return net::run_blocking_task([text = std::string(credential_text), container = std::string(container),
                                   blob = std::string(blob)] {
      return services::azure_blob::delete_azure_blob(text, container, blob);
    });
  };
  d.ftp = [](std::string_view host_text, std::string_view user, std::string_view password,
             std::string_view path) {
    return remove_on_file_server(services::ftp::delete_ftp_item_blocking, 21, host_text, user, password, path);
  };
  d.sftp = [](std::string_view host_text, std::string_view user, std::string_view password,
              std::string_view path) {
    return remove_on_file_server(services::sftp::delete_sftp_item_blocking, 22, host_text, user, password, path);
  };
  return d;
}

Result<void> delete_cloud_item(const ItemDeleters& deleters, std::string_view provider_key,
                               std::string_view item_id, std::string_view access_token) {
  const std::string_view key = provider_key;
  if (item_id.empty()) return fail("Cannot delete an item without an id");
  if (names_google_cloud_storage(key))
    return fail("Google Cloud Storage deletion will be enabled in the next update.");
  if (contains(key, "google")) return deleters.google_drive(item_id, access_token);
  if (contains(key, "onedrive")) return deleters.onedrive(item_id, access_token);
  if (contains(key, "dropbox")) return deleters.dropbox(item_id, access_token);
  if (contains(key, "pcloud")) return deleters.pcloud(item_id, access_token);
  if (names_s3(key)) return delete_s3(deleters, item_id, access_token);
  if (contains(key, "azure")) return delete_azure(deleters, item_id, access_token);
  if (key == "sftp")
    return delete_on_file_server(deleters.sftp, item_id, access_token, "Invalid SFTP credentials");
  if (key == "ftp")
    return delete_on_file_server(deleters.ftp, item_id, access_token, "Invalid FTP credentials");
  return fail("Deletion not supported for provider: " + std::string(key));
}

}  // namespace qd::scanner
