#include "scanner/delete_items.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>

#include "records/credentials.h"
#include "records/text_utils.h"
#include "requests/throttle.h"
#include "auth/token_refresh.h"
#include "logger/activity_log.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/runtime.h"
#include "scanner/delete_cloud_item.h"
#include "scanner/rest_delete.h"
#include "services/name_rules.h"
#include "services/table.h"

namespace qd::scanner {
namespace {

using services::Match;
using services::Service;
using services::with_deleted_count;

// The services whose runs go a road of their own; any other name goes through delete_cloud_item.
constexpr services::NameRule kRoadRules[] = {
    {Match::contains, "mega", Service::mega},
    {Match::contains, "nextcloud", Service::nextcloud},
};

std::uint64_t unix_now() {
  const auto since_epoch = runtime::clock().wall_now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

bool refresh_due(const StorageData& record) {
  return record.expires_at && record.refresh_token && unix_now() + auth::kRefreshMargin >= *record.expires_at;
}

// One item's deletion, with anything it throws turned into that item's failure so the count stays right.
template <class F>
Result<void> guarded(const F& deletion) {
  try {
    return deletion();
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("The deletion ended unexpectedly");
  }
}

using ItemRun = std::function<Result<void>(std::string_view item_id)>;

// In the list's order, on the calling thread; the first failure ends the run.
Result<std::uint64_t> delete_one_after_another(const ItemRun& deletion,
                                               const std::vector<std::string>& items) {
  std::uint64_t deleted = 0;
  for (const auto& id : items) {
    auto done = guarded([&] { return deletion(id); });
    if (!done) return std::unexpected(with_deleted_count(std::move(done.error()), deleted, items.size()));
    ++deleted;
  }
  return deleted;
}

// The first five start together and each one that ends lets the next start. After the first failure no
// further deletion starts; those already running end (a sent request may take effect, so their successes
// still count) before the answer.
Result<std::uint64_t> delete_in_window(const ItemRun& deletion, const std::vector<std::string>& items) {
  std::atomic<bool> stopped{false};
  std::atomic<std::uint64_t> deleted{0};
  std::mutex mutex;
  std::optional<Error> first_failure;
  runtime::for_each_bounded(items.size(), kDeleteWindow, [&](std::size_t i) {
    if (stopped.load()) return;
    auto done = guarded([&] { return deletion(items[i]); });
    if (done) {
      ++deleted;
      return;
    }
    std::lock_guard lock(mutex);
    if (!first_failure) first_failure = std::move(done.error());
    stopped = true;
  });
  if (first_failure)
    return std::unexpected(with_deleted_count(std::move(*first_failure), deleted, items.size()));
  return deleted.load();
}

// A service's own road: its whole-list run, or what it reads once and then its items, as many at once as
// its capability row allows.
Result<std::uint64_t> delete_on_road(const DeleteServices& services, Service service,
                                     std::string_view access_token, const std::vector<std::string>& items) {
  const services::DeleteRole& role = services.role(service);
  if (role.whole_list) return role.whole_list(access_token, items);
  if (role.open_run) {
    if (auto opened = role.open_run(access_token); !opened) return std::unexpected(std::move(opened.error()));
  }
  const ItemRun deletion = [&](std::string_view id) { return role.item(access_token, id, services.pass); };
  if (services::capabilities(service).parallel_deletes) return delete_in_window(deletion, items);
  return delete_one_after_another(deletion, items);
}

}  // namespace

DeleteServices default_delete_services(std::function<void()> throttle) {
  DeleteServices s;
  s.open_credentials = records::open_record_credentials;
  s.refresh_token = auth::refresh_oauth_token;
  s.delete_item = [deleters = default_item_deleters(throttle)](std::string_view provider_key,
                                                               std::string_view item_id,
                                                               std::string_view access_token) {
    return delete_cloud_item(deleters, provider_key, item_id, access_token);
  };
  for (const auto& row : services::service_table()) s.roles.push_back(row.remove);
  s.pass = rest_delete_pass(std::move(throttle));
  return s;
}

Result<std::uint64_t> delete_items_body(const DeleteServices& services, std::string provider,
                                        std::optional<StorageData> auth_data,
                                        std::vector<std::string> items) {
  logger::log_event(logger::catalog::kItemsDeleted,
                    "Deleting " + std::to_string(items.size()) + " items on " + provider);
  if (!auth_data) return fail("No connection data provided");
  auto record = services.open_credentials(std::move(*auth_data));
  if (!record) return std::unexpected(std::move(record.error()));
  if (refresh_due(*record)) {
    // The renewed record serves this command only; the page keeps the one it has.
    record = services.refresh_token(std::move(*record), provider);
    if (!record) return std::unexpected(std::move(record.error()));
  }

  const std::string provider_key = records::unicode_lower(provider);
  if (const auto road = services::pick(kRoadRules, provider_key))
    return delete_on_road(services, *road, record->access_token, items);
  const ItemRun deletion = [&](std::string_view id) {
    return services.delete_item(provider_key, id, record->access_token);
  };
  return delete_in_window(deletion, items);
}

Result<std::uint64_t> delete_items_body(std::string provider, std::optional<StorageData> auth_data,
                                        std::vector<std::string> items) {
  // The Google Drive, OneDrive and Dropbox deletions share the process-wide spacing with the scan and
  // the browser.
  const DeleteServices services = default_delete_services([] { requests::throttle_api_request(); });
  return delete_items_body(services, std::move(provider), std::move(auth_data), std::move(items));
}

}  // namespace qd::scanner
