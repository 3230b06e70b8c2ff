#include "scanner/delete_items.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>

#include "records/credentials.h"
#include "records/text_utils.h"
#include "requests/throttle.h"
#include "auth/token_refresh.h"
#include "logger/activity_log.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/runtime.h"
#include "scanner/delete_cloud_item.h"
#include "scanner/provider_key.h"
#include "services/mega/delete.h"
#include "services/nextcloud/delete.h"

namespace qd::scanner {
namespace {

constexpr std::uint64_t kRefreshMargin = 300;  // seconds before expiry at which a token is renewed

std::uint64_t unix_now() {
  const auto since_epoch = runtime::clock().wall_now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

bool refresh_due(const StorageData& record) {
  return record.expires_at && record.refresh_token && unix_now() + kRefreshMargin >= *record.expires_at;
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

Result<std::uint64_t> delete_on_nextcloud(const DeleteServices& services, std::string_view access_token,
                                          const std::vector<std::string>& items) {
  auto packed = records::read_packed_credential(access_token);
  if (!packed) return fail("Invalid Nextcloud credentials");
  const services::nextcloud::DavAccount account{packed->first, packed->middle, packed->last};
  std::uint64_t deleted = 0;
  for (const auto& id : items) {
    auto done = guarded([&] { return services.delete_nextcloud_item(account, id); });
    if (!done) return std::unexpected(with_deleted_count(std::move(done.error()), deleted, items.size()));
    ++deleted;
  }
  return deleted;
}

// The first five start together and each one that ends lets the next start. After the first failure no
// further deletion starts; those already running end (a sent request may take effect, so their successes
// still count) before the answer.
Result<std::uint64_t> delete_in_window(const DeleteServices& services, std::string_view provider_key,
                                       std::string_view access_token, const std::vector<std::string>& items) {
  std::atomic<bool> stopped{false};
  std::atomic<std::uint64_t> deleted{0};
  std::mutex mutex;
  std::optional<Error> first_failure;
  runtime::for_each_bounded(items.size(), kDeleteWindow, [&](std::size_t i) {
    if (stopped.load()) return;
    auto done = guarded([&] { return services.delete_item(provider_key, items[i], access_token); });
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

}  // namespace

DeleteServices default_delete_services(std::function<void()> throttle) {
  DeleteServices s;
  s.open_credentials = records::open_record_credentials;
  s.refresh_token = auth::refresh_oauth_token;
  s.delete_item = [deleters = default_item_deleters(std::move(throttle))](std::string_view provider_key,
                                                                          std::string_view item_id,
                                                                          std::string_view access_token) {
    return delete_cloud_item(deleters, provider_key, item_id, access_token);
  };
  s.delete_nextcloud_item = services::nextcloud::delete_nextcloud_item;
  s.delete_mega = [](std::string_view access_token, const std::vector<std::string>& items) {
    return services::mega::delete_mega_items(access_token, items);
  };
  return s;
}

Error with_deleted_count(Error failure, std::uint64_t deleted, std::size_t total) {
  failure.text += " (" + std::to_string(deleted) + " of " + std::to_string(total) + " items were deleted.)";
  return failure;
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
  if (contains(provider_key, "mega")) return services.delete_mega(record->access_token, items);
  if (contains(provider_key, "nextcloud")) return delete_on_nextcloud(services, record->access_token, items);
  return delete_in_window(services, provider_key, record->access_token, items);
}

Result<std::uint64_t> delete_items_body(std::string provider, std::optional<StorageData> auth_data,
                                        std::vector<std::string> items) {
  // The Google Drive, OneDrive and Dropbox deletions share the process-wide spacing with the scan and
  // the browser.
  const DeleteServices services = default_delete_services([] { requests::throttle_api_request(); });
  return delete_items_body(services, std::move(provider), std::move(auth_data), std::move(items));
}

}  // namespace qd::scanner
