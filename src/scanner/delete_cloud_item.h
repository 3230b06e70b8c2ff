#pragma once
// The per-item deletion: one item on one service, picked by the lower-cased provider name. The deletion
// driver runs up to five of these at once for every service except MEGA and Nextcloud. Writes no log
// entries.
#include <functional>
#include <string_view>

#include "platform/runtime/error.h"

namespace qd::scanner {

// The service requests the dispatch hands an item to; default_item_deleters() gives the product's, tests
// replace pieces. Each one checks its own item id before any request, and each may run on up to five
// threads at once.
struct ItemDeleters {
  std::function<Result<void>(std::string_view file_id, std::string_view access_token)> google_drive;
  std::function<Result<void>(std::string_view item_id, std::string_view access_token)> onedrive;
  std::function<Result<void>(std::string_view path, std::string_view access_token)> dropbox;
  std::function<Result<void>(std::string_view file_id, std::string_view access_token)> pcloud;
  // S3-compatible: the packed credential as stored (key id, secret, region or endpoint) and the item id
  // "{bucket}:::{key}" as the scan gave it, which the request itself splits and checks.
  std::function<Result<void>(std::string_view access_token, std::string_view item_id)> s3;
  // delete_azure_blob: the Azure credential text as stored, the container and the blob name.
  std::function<Result<void>(std::string_view credential_text, std::string_view container,
                             std::string_view blob)>
      azure_blob;
  // delete_ftp_item_blocking / delete_sftp_item_blocking: host text, user, password, path as listed.
  std::function<Result<void>(std::string_view host_text, std::string_view user, std::string_view password,
                             std::string_view path)>
      ftp;
  std::function<Result<void>(std::string_view host_text, std::string_view user, std::string_view password,
                             std::string_view path)>
      sftp;
};

// The product's requests, Google Drive, OneDrive and Dropbox passing `throttle` (the process-wide request
// throttle) before every attempt. Azure Blob, FTP and SFTP run on the blocking pool; FTP and SFTP read
// the port from the host text (else 21 / 22).
ItemDeleters default_item_deleters(std::function<void()> throttle = {});

// Refuses an empty id ("Cannot delete an item without an id"), then tests the name in this order:
// Google Cloud Storage ("Google Cloud Storage deletion will be enabled in the next update.", nothing
// sent), "google" (Google Drive), "onedrive", "dropbox", "pcloud", the S3-compatible names, "azure",
// equals "sftp", equals "ftp"; any other name fails with "Deletion not supported for provider: {key}".
// S3: a credential without two ":::" fails with "Invalid S3 credentials for deletion" before the item
// is looked at. Azure: an id not made of container "|||" blob fails with "Invalid Azure item ID". FTP and
// SFTP: a credential without two ":::" fails with "Invalid FTP credentials" / "Invalid SFTP credentials".
Result<void> delete_cloud_item(const ItemDeleters& deleters, std::string_view provider_key,
                               std::string_view item_id, std::string_view access_token);

}  // namespace qd::scanner
