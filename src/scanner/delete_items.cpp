#include "scanner/delete_items.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>

#include "auth/token_refresh.h"
#include "logger/activity_log.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/runtime.h"
#include "records/credentials.h"
#include "records/records_json.h"
#include "records/text_utils.h"
#include "requests/throttle.h"
#include "scanner/delete_cloud_item.h"
#include "scanner/rest_delete.h"
#include "services/name_rules.h"
#include "services/table.h"

namespace qd::scanner {
namespace {

using services::Match;
using services::Service;
using services::with_deleted_count;

// First match wins, so the order decides a name that two rules match. Google Cloud Storage comes before
// Google Drive, so a storage key never reaches the Drive API; its row refuses the deletion.
constexpr services::NameRule kItemRules[] = {
    {Match::contains, "mega", Service::mega},
    {Match::contains, "nextcloud", Service::nextcloud},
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

// What a run has done so far: whether it got to its items, and the ids whose deletion completed, told
// from up to five threads at once.
class RunRecord {
 public:
  void reach_items() { reached_ = true; }
  bool reached_items() const { return reached_; }
  void deleted(std::string_view id) {
    std::lock_guard lock(mutex_);
    ids_.emplace_back(id);
  }
  std::uint64_t count() const {
    std::lock_guard lock(mutex_);
    return ids_.size();
  }
  std::vector<std::string> take_ids() {
    std::lock_guard lock(mutex_);
    return std::move(ids_);
  }

 private:
  bool reached_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> ids_;
};

using ItemRun = std::function<Result<void>(std::string_view item_id)>;

// In the list's order, on the calling thread; the first failure ends the run.
Result<std::uint64_t> delete_one_after_another(const ItemRun& deletion, const std::vector<std::string>& items,
                                               RunRecord& run) {
  for (const auto& id : items) {
    auto done = guarded([&] { return deletion(id); });
    if (!done) return std::unexpected(with_deleted_count(std::move(done.error()), run.count(), items.size()));
    run.deleted(id);
  }
  return run.count();
}

// The first five start together and each one that ends lets the next start. After the first failure no
// further deletion starts; those already running end (a sent request may take effect, so their successes
// still count) before the answer.
Result<std::uint64_t> delete_in_window(const ItemRun& deletion, const std::vector<std::string>& items,
                                       RunRecord& run) {
  std::atomic<bool> stopped{false};
  std::mutex mutex;
  std::optional<Error> first_failure;
  runtime::for_each_bounded(items.size(), kDeleteWindow, [&](std::size_t i) {
    if (stopped.load()) return;
    auto done = guarded([&] { return deletion(items[i]); });
    if (done) {
      run.deleted(items[i]);
      return;
    }
    stopped = true;
    std::lock_guard lock(mutex);
    if (!first_failure) first_failure = std::move(done.error());
  });
  if (first_failure)
    return std::unexpected(with_deleted_count(std::move(*first_failure), run.count(), items.size()));
  return run.count();
}

// The picked service's run: its whole-list run, or its open step and then its items, as many at once as
// its capability row allows. Without a service each item is refused.
Result<std::uint64_t> run_deletion(const DeleteSteps& steps, std::optional<Service> service,
                                   std::string_view provider_key, std::string_view access_token,
                                   const std::vector<std::string>& items, RunRecord& run) {
  const services::DeleteRole none{};
  const services::DeleteRole& role = service ? steps.role(*service) : none;
  if (role.whole_list) {
    // Its own log-in comes first and cannot be told apart from its items' failures.
    run.reach_items();
    return role.whole_list(access_token, items, [&](const std::string& id) { run.deleted(id); });
  }
  if (role.open_run) {
    if (auto opened = role.open_run(access_token); !opened) return std::unexpected(std::move(opened.error()));
  }
  run.reach_items();
  const ItemRun deletion = [&](std::string_view id) {
    return delete_cloud_item(role.item, steps.pass, provider_key, id, access_token);
  };
  if (service && services::capabilities(*service).parallel_deletes)
    return delete_in_window(deletion, items, run);
  return delete_one_after_another(deletion, items, run);
}

// A run that failed among its items: the log says so with the page's text, and the page learns which
// copies are already gone, before the failure answers it.
void report_cut_short(shell::AppHandle* app, const std::string& provider, const Error& failure,
                      std::vector<std::string> deleted) {
  logger::log_event(logger::catalog::kDeleteFailed, failure.text);
  if (!app || deleted.empty()) return;
  records::OrderedJson payload;
  payload["provider"] = provider;
  payload["items"] = std::move(deleted);
  try {
    app->emit(kItemsDeletedEvent, records::dump_json(payload));
  } catch (const std::exception&) {
    // A failed hand-over leaves the page as it was; the failure still answers.
  }
}

}  // namespace

std::optional<Service> deletion_service(std::string_view provider_key) {
  return services::pick(kItemRules, provider_key);
}

DeleteSteps default_delete_steps(std::function<void()> throttle) {
  DeleteSteps s;
  s.open_credentials = records::open_record_credentials;
  s.refresh_token = auth::refresh_oauth_token;
  for (const auto& row : services::service_table()) s.roles.push_back(row.remove);
  s.pass = rest_delete_pass(std::move(throttle));
  return s;
}

Result<std::uint64_t> delete_items_body(const DeleteSteps& steps, std::string provider,
                                        std::optional<StorageData> auth_data, std::vector<std::string> items,
                                        shell::AppHandle* app) {
  logger::log_event(logger::catalog::kItemsDeleted,
                    "Deleting " + std::to_string(items.size()) + " items on " + provider);
  if (!auth_data) return fail("No connection data provided");
  auto record = steps.open_credentials(std::move(*auth_data));
  if (!record) return std::unexpected(std::move(record.error()));
  if (refresh_due(*record)) {
    // The renewed record serves this command only; the page keeps the one it has.
    record = steps.refresh_token(std::move(*record), provider);
    if (!record) return std::unexpected(std::move(record.error()));
  }

  const std::string provider_key = records::unicode_lower(provider);
  RunRecord run;
  auto outcome =
      run_deletion(steps, deletion_service(provider_key), provider_key, record->access_token, items, run);
  if (!outcome && run.reached_items()) report_cut_short(app, provider, outcome.error(), run.take_ids());
  return outcome;
}

Result<std::uint64_t> delete_items_body(std::string provider, std::optional<StorageData> auth_data,
                                        std::vector<std::string> items, shell::AppHandle* app) {
  // The Google Drive, OneDrive and Dropbox deletions share the process-wide spacing with the scan and
  // the browser.
  const DeleteSteps steps = default_delete_steps([] { requests::throttle_api_request(); });
  return delete_items_body(steps, std::move(provider), std::move(auth_data), std::move(items), app);
}

}  // namespace qd::scanner
