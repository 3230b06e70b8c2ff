#pragma once
// The per-item deletion: one item on one service, picked by the lower-cased provider name. The deletion
// driver runs up to five of these at once for every service except MEGA and Nextcloud. Writes no log
// entries.
#include <functional>
#include <string_view>
#include <vector>

#include "platform/runtime/error.h"
#include "services/capabilities.h"
#include "services/delete_role.h"

namespace qd::scanner {

// The per-item deletion of each service, by services::Service, and the pass handed to every one.
// default_item_deleters() fills it from the service table; tests replace entries. Each deletion checks its
// own item id and credential before any request, and each may run on up to five threads at once.
struct ItemDeleters {
  std::vector<services::ItemDeletion> by_service;
  services::DeletePass pass;

  services::ItemDeletion& operator[](services::Service service) {
    return by_service.at(static_cast<std::size_t>(service));
  }
  const services::ItemDeletion& operator[](services::Service service) const {
    return by_service.at(static_cast<std::size_t>(service));
  }
};

// The services' own deletions, the REST ones (Google Drive, OneDrive, Dropbox) passing `throttle` (the
// process-wide request throttle) before every attempt.
ItemDeleters default_item_deleters(std::function<void()> throttle = {});

// Refuses an empty id ("Cannot delete an item without an id"), then picks the service by the rules beside
// it, first match wins: Google Cloud Storage (whose row refuses with "Google Cloud Storage deletion will be
// enabled in the next update.", nothing sent), Google Drive, OneDrive, Dropbox, pCloud, the S3-compatible
// names, Azure, then SFTP and FTP by their exact names; any other name fails with "Deletion not supported
// for provider: {key}". The service's deletion gets the access token and the item id as they are, and
// reads its own credential: S3 "Invalid S3 credentials for deletion" before the item is looked at; Azure
// "Invalid Azure item ID" for an id not made of container "|||" blob; FTP and SFTP "Invalid FTP
// credentials" / "Invalid SFTP credentials".
Result<void> delete_cloud_item(const ItemDeleters& deleters, std::string_view provider_key,
                               std::string_view item_id, std::string_view access_token);

}  // namespace qd::scanner
