#pragma once
// delete_items_body, the body of delete_items: deletes the copies the user confirmed on one account and
// answers how many were deleted (moved to the service's trash counts). The run picks its service once, by
// the name rules in delete_items.cpp, and goes as that service's row says.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/error.h"
#include "platform/shell/page_call.h"
#include "records/records.h"
#include "services/capabilities.h"
#include "services/delete_role.h"

namespace qd::scanner {

// At most this many per-item deletions run at once.
inline constexpr std::size_t kDeleteWindow = 5;

// Sent to the page before a run that an item's failure ended answers, when it had deleted anything:
// {"provider": the name as received, "items": the ids whose deletion completed, in the order they did}.
// The failure's text stays as it is; this is how the page learns which copies are gone.
inline constexpr const char* kItemsDeletedEvent = "items-deleted";

// What the deletion calls outside itself. default_delete_steps() gives the product's; tests replace
// pieces.
struct DeleteSteps {
  // Opens the record's sealed credential fields.
  std::function<Result<StorageData>(StorageData)> open_credentials;
  // Renews an OAuth token; called only when the record has a refresh token and expires within 300 seconds.
  // A provider without OAuth comes back unchanged.
  std::function<Result<StorageData>(StorageData, std::string_view provider)> refresh_token;
  // The deletion role of each service, by services::Service; and the pass handed to its item deletions.
  std::vector<services::DeleteRole> roles;
  services::DeletePass pass;

  services::DeleteRole& role(services::Service service) {
    return roles.at(static_cast<std::size_t>(service));
  }
  const services::DeleteRole& role(services::Service service) const {
    return roles.at(static_cast<std::size_t>(service));
  }
};

// The product's services: the record opened by records::open_record_credentials, the roles of the service
// table with the pass of rest_delete_pass(throttle), and auth::refresh_oauth_token (which passes the
// request throttle itself).
DeleteSteps default_delete_steps(std::function<void()> throttle = {});

// The service whose deletion a lower-cased provider name reaches, by the ordered rules in delete_items.cpp
// (first match wins); none when no rule matches.
std::optional<services::Service> deletion_service(std::string_view provider_key);

// Logs "Items Deleted" ("Deleting {n} items on {provider}") first. Fails with "No connection data
// provided" without a record, or with the opening's or the refresh's error. Then runs the role of
// deletion_service: its whole-list run when it has one; else its open step (even for no items) and then
// each item through delete_cloud_item, up to kDeleteWindow at once where the capability row's
// parallel_deletes allows it, else one after another (also when no service was picked). On the first
// failing item it starts no further deletion, lets those already started end, and fails with
// services::with_deleted_count.
// A run over the items that fails logs "Delete Failed" with that text, and sends kItemsDeletedEvent
// through `app` (when given) for the items it did delete.
Result<std::uint64_t> delete_items_body(const DeleteSteps& steps, std::string provider,
                                        std::optional<StorageData> auth_data, std::vector<std::string> items,
                                        shell::AppHandle* app = nullptr);

// The same with default_delete_steps(requests::throttle_api_request); the delete_items body.
Result<std::uint64_t> delete_items_body(std::string provider, std::optional<StorageData> auth_data,
                                        std::vector<std::string> items, shell::AppHandle* app = nullptr);

}  // namespace qd::scanner
