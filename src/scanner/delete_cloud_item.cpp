#include "scanner/delete_cloud_item.h"

#include <string>

#include "scanner/rest_delete.h"
#include "services/name_rules.h"
#include "services/table.h"

namespace qd::scanner {
namespace {

using services::Match;
using services::Service;

// First match wins. Google Cloud Storage comes before Google Drive, so a storage key never reaches the
// Drive API; its row refuses the deletion.
constexpr services::NameRule kItemRules[] = {
    {Match::google_cloud_storage, {}, Service::gcs},
    {Match::contains, "google", Service::google_drive},
    {Match::contains, "onedrive", Service::onedrive},
    {Match::contains, "dropbox", Service::dropbox},
    {Match::contains, "pcloud", Service::pcloud},
    {Match::s3_compatible, {}, Service::s3},
    {Match::contains, "azure", Service::azure_blob},
    {Match::equals, "sftp", Service::sftp},
    {Match::equals, "ftp", Service::ftp},
};

}  // namespace

ItemDeleters default_item_deleters(std::function<void()> throttle) {
  ItemDeleters d;
  for (const auto& row : services::service_table()) d.by_service.push_back(row.remove.item);
  d.pass = rest_delete_pass(std::move(throttle));
  return d;
}

Result<void> delete_cloud_item(const ItemDeleters& deleters, std::string_view provider_key,
                               std::string_view item_id, std::string_view access_token) {
  if (item_id.empty()) return fail("Cannot delete an item without an id");
  const auto service = services::pick(kItemRules, provider_key);
  if (!service || !deleters[*service])
    return fail("Deletion not supported for provider: " + std::string(provider_key));
  return deleters[*service](access_token, item_id, deleters.pass);
}

}  // namespace qd::scanner
