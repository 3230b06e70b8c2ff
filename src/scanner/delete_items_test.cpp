// The deletion driver with scripted per-item deletions: the window of five, the first failure, the count
// in its text, the token refresh, and the branches.
#include "scanner/delete_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "logger/activity_log.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/test_gate.h"
#include "platform/shell/testing/call_recorder.h"
#include "records/text_utils.h"
#include "services/table.h"
#include "test_support.h"

namespace qd::scanner {
namespace {

using namespace std::chrono_literals;

StorageData record(std::string token = "token") {
  StorageData r;
  r.access_token = std::move(token);
  return r;
}

std::vector<std::string> numbered(int count) {
  std::vector<std::string> ids;
  for (int i = 1; i <= count; ++i) ids.push_back("item" + std::to_string(i));
  return ids;
}

// Per-item deletions that answer from a script (success unless a failure is named), record what they were
// given, and may hold an item until a gate opens.
class ScriptedDeletions {
 public:
  std::map<std::string, std::string> failures;           // id -> error text
  std::map<std::string, runtime::testing::Gate*> holds;  // id -> gate it waits on
  std::function<void(std::string_view id)> on_start;

  DeleteSteps services() {
    DeleteSteps s;
    s.open_credentials = [](StorageData r) -> Result<StorageData> { return r; };
    s.refresh_token = [this](StorageData r, std::string_view provider) -> Result<StorageData> {
      std::lock_guard lock(mutex_);
      refreshed_for.emplace_back(provider);
      r.access_token = "renewed";
      return r;
    };
    s.roles = default_delete_steps().roles;
    // Every item deletion is scripted; each records the folder of its service.
    for (const auto& row : services::service_table()) {
      services::DeleteRole& role = s.role(row.caps.service);
      if (!role.item) continue;
      role.item = [this, key = std::string(row.caps.folder)](std::string_view token, std::string_view id,
                                                             const services::DeletePass&) -> Result<void> {
        {
          std::lock_guard lock(mutex_);
          started.emplace_back(id);
          keys.emplace_back(key);
          tokens.emplace_back(token);
          max_in_flight = std::max(max_in_flight, ++in_flight);
        }
        if (on_start) on_start(id);
        if (auto hold = holds.find(std::string(id)); hold != holds.end()) {
          EXPECT_TRUE(hold->second->wait());
        }
        std::lock_guard lock(mutex_);
        --in_flight;
        ended.emplace_back(id);
        if (auto failure = failures.find(std::string(id)); failure != failures.end())
          return fail(failure->second);
        return {};
      };
    }
    // Nextcloud's own reading of its credential stays; its items are scripted.
    s.role(services::Service::nextcloud).item = [this](std::string_view token, std::string_view id,
                                                       const services::DeletePass&) -> Result<void> {
      std::lock_guard lock(mutex_);
      started.emplace_back(id);
      tokens.emplace_back(token);
      if (auto failure = failures.find(std::string(id)); failure != failures.end())
        return fail(failure->second);
      return {};
    };
    s.role(services::Service::mega).whole_list =
        [this](std::string_view token, const std::vector<std::string>& items,
               const services::DeletedItem& deleted) -> Result<std::uint64_t> {
      std::lock_guard lock(mutex_);
      tokens.emplace_back(token);
      started = items;
      std::uint64_t count = 0;
      for (const auto& id : items) {
        if (auto failure = failures.find(id); failure != failures.end())
          return std::unexpected(
              services::with_deleted_count(Error::permanent(failure->second), count, items.size()));
        deleted(id);
        ++count;
      }
      return count;
    };
    return s;
  }
  bool has_ended(std::string_view id) {
    std::lock_guard lock(mutex_);
    return std::find(ended.begin(), ended.end(), id) != ended.end();
  }

  std::vector<std::string> started, ended, keys, tokens, refreshed_for;
  int in_flight = 0;
  int max_in_flight = 0;

 private:
  std::mutex mutex_;
};

// The product's deletion with every step a service offers replaced by one that records the service's
// folder and succeeds; a step the service does not offer stays missing.
struct ReachedServices {
  std::vector<std::string> reached;

  DeleteSteps services() {
    DeleteSteps s = default_delete_steps();
    for (const auto& row : services::service_table()) {
      const std::string name(row.caps.folder);
      services::DeleteRole& role = s.role(row.caps.service);
      if (role.item)
        role.item = [this, name](std::string_view, std::string_view, const services::DeletePass&) {
          reached.push_back(name);
          return Result<void>{};
        };
      if (role.open_run) role.open_run = [](std::string_view) { return Result<void>{}; };
      if (role.whole_list)
        role.whole_list = [this, name](std::string_view, const std::vector<std::string>& ids,
                                       const services::DeletedItem&) -> Result<std::uint64_t> {
          reached.push_back(name);
          return ids.size();
        };
    }
    return s;
  }
};

// Which service a run goes to for each name the page may send: the first rule that matches wins, so a
// name two rules match shows their order; a name no rule picks refuses each item.
TEST(DeleteItemsPick, EachProviderNameReachesTheServiceItsFirstMatchingRuleNames) {
  struct Case {
    std::string provider;
    std::string service;  // the folder of the service reached; empty: none
  };
  const std::vector<Case> cases{
      {"Google Drive", "google_drive"},
      {"google", "google_drive"},
      {"Google Cloud Storage", "gcs"},
      {"gcs", "gcs"},
      {"GCS", "gcs"},
      {"GoogleCloud", "gcs"},
      {"Google Cloud", "gcs"},
      {"OneDrive", "onedrive"},
      {"OneDrive for Business", "onedrive"},
      {"Dropbox", "dropbox"},
      {"pCloud", "pcloud"},
      {"Amazon S3", "s3"},
      {"S3", "s3"},
      {"Backblaze B2", "s3"},
      {"b2", "s3"},
      {"DigitalOcean Spaces", "s3"},
      {"Azure Blob Storage", "azure_blob"},
      {"azure", "azure_blob"},
      {"sftp", "sftp"},
      {"SFTP", "sftp"},
      {"ftp", "ftp"},
      {"FTP", "ftp"},
      {"Nextcloud", "nextcloud"},
      {"my nextcloud", "nextcloud"},
      {"MEGA", "mega"},
      {"Mega", "mega"},
      // Names two rules match.
      {"Mega S3", "mega"},
      {"Nextcloud on Azure", "nextcloud"},
      {"Google Cloud Storage S3", "gcs"},
      {"Google S3", "google_drive"},
      {"Azure S3", "s3"},
      {"Dropbox Spaces", "dropbox"},
      // Names no rule picks: FTP and SFTP only by their exact names, Box has no deletion, unknown names.
      {"FTP Server", ""},
      {"ftps", ""},
      {"sftp ", ""},
      {"Box", ""},
      {"iCloud", ""},
      {"Wasabi", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.provider + "]");
    ReachedServices recorder;
    const auto result = delete_items_body(recorder.services(), c.provider, record(), {"x"});
    if (c.service.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text,
                "Deletion not supported for provider: " + records::unicode_lower(c.provider) +
                    " (0 of 1 items were deleted.)");
      EXPECT_TRUE(recorder.reached.empty());
    } else {
      ASSERT_TRUE(result) << result.error().text;
      EXPECT_EQ(*result, 1u);
      EXPECT_EQ(recorder.reached, std::vector<std::string>{c.service});
    }
  }
}

// Every service that deletes item by item runs as many at once as its capability row allows: five where
// parallel_deletes is set, else one after another in the list's order.
TEST(DeleteItemsWindow, EachServiceRunsAsManyAtOnceAsItsRowAllows) {
  for (const auto& row : services::service_table()) {
    if (!row.remove.item) continue;
    const std::string name(row.caps.names.front());
    SCOPED_TRACE(name);
    ASSERT_EQ(deletion_service(records::unicode_lower(name)), row.caps.service);
    const bool window = row.caps.parallel_deletes;
    runtime::testing::Gate window_full;
    std::mutex mutex;
    int in_flight = 0, max_in_flight = 0, starts = 0;
    std::vector<std::string> started;
    DeleteSteps s = default_delete_steps();
    s.open_credentials = [](StorageData r) -> Result<StorageData> { return r; };
    services::DeleteRole& role = s.role(row.caps.service);
    if (role.open_run) role.open_run = [](std::string_view) { return Result<void>{}; };
    role.item = [&](std::string_view, std::string_view id, const services::DeletePass&) -> Result<void> {
      {
        std::lock_guard lock(mutex);
        started.emplace_back(id);
        max_in_flight = std::max(max_in_flight, ++in_flight);
        if (++starts == 5) window_full.open();
      }
      if (window) {
        EXPECT_TRUE(window_full.wait());  // nobody ends before the window is full
      }
      std::lock_guard lock(mutex);
      --in_flight;
      return {};
    };
    const auto result = delete_items_body(s, name, record(), numbered(7));
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(*result, 7u);
    if (window) {
      EXPECT_EQ(max_in_flight, 5);
    } else {
      EXPECT_EQ(max_in_flight, 1);
      EXPECT_EQ(started, numbered(7));
    }
  }
}

class DeleteItems : public ::testing::Test {
 protected:
  Result<std::uint64_t> run(std::vector<std::string> items, std::string provider = "Google Drive",
                            std::optional<StorageData> auth = record()) {
    return delete_items_body(script.services(), std::move(provider), std::move(auth), std::move(items), &app);
  }
  // The ids of every "items-deleted" event, in the order sent, and the provider each named.
  std::vector<std::pair<std::string, std::vector<std::string>>> deleted_events() const {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& [event, payload] : app.events) {
      EXPECT_EQ(event, "items-deleted");
      const auto j = nlohmann::json::parse(payload);
      EXPECT_EQ(j.size(), 2u) << payload;
      out.emplace_back(j.at("provider"), j.at("items"));
    }
    return out;
  }
  std::vector<logger::LogEntry> new_logs() const {
    auto all = logger::get_logs();
    return {all.begin() + static_cast<std::ptrdiff_t>(logs_before), all.end()};
  }

  std::size_t logs_before = logger::get_logs().size();
  ScriptedDeletions script;
  shell::testing::FakeApp app;
};

TEST_F(DeleteItems, LogsFirstAndNeedsARecordEvenForNoItems) {
  auto missing = run({}, "Google Drive", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No connection data provided");
  auto logs = new_logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, "INFO");
  EXPECT_EQ(logs[0].component, "Scanner");
  EXPECT_EQ(logs[0].action, "Items Deleted");
  EXPECT_EQ(logs[0].details, "Deleting 0 items on Google Drive");

  EXPECT_EQ(run({}), 0u);
  // The Nextcloud branch still reads its credential when there is nothing to delete.
  auto nextcloud = run({}, "Nextcloud", record("user-only"));
  ASSERT_FALSE(nextcloud);
  EXPECT_EQ(nextcloud.error().text, "Invalid Nextcloud credentials");
  EXPECT_TRUE(script.started.empty());
}

TEST_F(DeleteItems, ARecordThatCannotBeOpenedStopsBeforeAnyDeletion) {
  auto services = script.services();
  services.open_credentials = [](StorageData) -> Result<StorageData> { return fail("cannot be read"); };
  auto result = delete_items_body(services, "OneDrive", record(), numbered(3));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "cannot be read");
  EXPECT_TRUE(script.started.empty());
}

TEST_F(DeleteItems, RunsFiveAtOnceAndCountsEverySuccess) {
  runtime::testing::Gate five_started;
  std::atomic<int> starts{0};
  script.on_start = [&](std::string_view) {
    if (++starts == 5) five_started.open();
    EXPECT_TRUE(five_started.wait());  // nobody ends before the window is full
  };
  auto result = run(numbered(12), "Dropbox");
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, 12u);
  EXPECT_EQ(script.max_in_flight, 5);
  auto started = script.started;
  std::sort(started.begin(), started.end());
  auto expected = numbered(12);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(started, expected);
  EXPECT_EQ(std::set<std::string>(script.keys.begin(), script.keys.end()), std::set<std::string>{"dropbox"});
}

// Seven items where the third is the first to end, with a failure: items 1 to 5 were started, 6 and 7
// never are, the four in flight are let finish, and the text says how many are gone.
TEST_F(DeleteItems, TheFirstFailureStartsNothingMoreAndSaysHowManyWereDeleted) {
  runtime::testing::Gate release;
  std::atomic<int> starts{0};
  runtime::testing::Gate window_full;
  for (const char* id : {"item1", "item2", "item4", "item5"}) script.holds[id] = &release;
  script.failures["item3"] = "Google API error: HTTP 403 Forbidden";
  script.failures["item5"] = "a later failure is not the answer";
  script.on_start = [&](std::string_view id) {
    if (++starts == 5) window_full.open();
    if (id == "item3") {
      EXPECT_TRUE(window_full.wait());  // fails only once all five are in flight
    }
  };

  std::optional<Result<std::uint64_t>> result;
  std::thread driver([&] { result = run(numbered(7)); });
  // The other four are let go once item 3 has answered.
  ASSERT_TRUE(test_support::wait_until([&] { return script.has_ended("item3"); }));
  release.open();
  driver.join();

  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().text, "Google API error: HTTP 403 Forbidden (3 of 7 items were deleted.)");
  auto started = script.started;
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"item1", "item2", "item3", "item4", "item5"}));
  // The page hears of exactly the three that ended well, those that finished after the failure included.
  const auto events = deleted_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "Google Drive");
  EXPECT_EQ(std::set<std::string>(events[0].second.begin(), events[0].second.end()),
            (std::set<std::string>{"item1", "item2", "item4"}));
  EXPECT_EQ(events[0].second.size(), 3u);
}

// Every run that an item's failure ended leaves one WARN entry with the page's text, and tells the page the
// ids it deleted (only when there are some); a refusal before any item, or a success, does neither.
TEST_F(DeleteItems, ARunCutShortLogsItsTextAndTellsThePageWhatItDeleted) {
  const std::string nextcloud = "u:::p:::https://cloud.example";
  struct Case {
    std::string provider;
    std::vector<std::string> items;
    std::map<std::string, std::string> failures;
    std::string token;
    std::optional<std::string> warning;  // the details of the WARN entry, when one is due
    std::vector<std::string> told;       // the ids of the event; none when empty
  };
  const std::vector<Case> cases{
      {"Nextcloud",
       {"/a", "/b", "/c"},
       {{"/c", "HTTP 404"}},
       nextcloud,
       "HTTP 404 (2 of 3 items were deleted.)",
       {"/a", "/b"}},
      {"Nextcloud", {"/a", "/b"}, {{"/a", "refused"}}, nextcloud, "refused (0 of 2 items were deleted.)", {}},
      {"Mega",
       {"h1", "h2", "h3"},
       {{"h2", "Mega delete failed: x"}},
       "m@x::pw",
       "Mega delete failed: x (1 of 3 items were deleted.)",
       {"h1"}},
      {"Dropbox",
       {"a"},
       {{"a", "Dropbox API error: HTTP 409 Conflict"}},
       "t",
       "Dropbox API error: HTTP 409 Conflict (0 of 1 items were deleted.)",
       {}},
      {"Nextcloud", {"/a"}, {}, "no separators", std::nullopt, {}},  // "Invalid Nextcloud credentials"
      {"Nextcloud", {"/a", "/b"}, {}, nextcloud, std::nullopt, {}},
      {"Dropbox", numbered(6), {}, "t", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider + " " + c.token + " " + std::to_string(c.failures.size()));
    app.events.clear();
    script.failures = c.failures;
    logs_before = logger::get_logs().size();
    const auto result = run(c.items, c.provider, record(c.token));
    std::vector<logger::LogEntry> warnings;
    for (const auto& entry : new_logs())
      if (entry.action == "Delete Failed") warnings.push_back(entry);
    if (!c.warning) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_FALSE(result);
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].level, "WARN");
      EXPECT_EQ(warnings[0].component, "Scanner");
      EXPECT_EQ(warnings[0].details, *c.warning);
      EXPECT_EQ(result.error().text, *c.warning);
    }
    const auto events = deleted_events();
    if (c.told.empty()) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].first, c.provider);
      EXPECT_EQ(events[0].second, c.told);
    }
  }
  // Without a window nothing is sent, and the answer is the same.
  script.failures = {{"/b", "HTTP 404"}};
  app.events.clear();
  auto unseen = delete_items_body(script.services(), "Nextcloud", record(nextcloud), {"/a", "/b"});
  ASSERT_FALSE(unseen);
  EXPECT_EQ(unseen.error().text, "HTTP 404 (1 of 2 items were deleted.)");
  EXPECT_TRUE(app.events.empty());
}

TEST_F(DeleteItems, AnItemThatThrowsFailsWithTheCountOfTheOthers) {
  auto services = script.services();
  services.role(services::Service::onedrive).item = [](std::string_view, std::string_view id,
                                                       const services::DeletePass&) -> Result<void> {
    if (id == "item1") throw std::runtime_error("bad reply");
    return {};
  };
  auto result = delete_items_body(services, "OneDrive", record(), numbered(1));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "bad reply (0 of 1 items were deleted.)");
}

TEST_F(DeleteItems, RenewsATokenThatExpiresWithinFiveMinutesAndDeletesWithIt) {
  runtime::ManualClock clock;
  runtime::ScopedClock scoped{clock};
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(clock.wall_now().time_since_epoch()).count());
  struct Case {
    std::optional<std::uint64_t> expires_at;
    std::optional<std::string> refresh_token;
    bool renewed;
  };
  const std::vector<Case> cases{
      {now + 300, "r", true},     {now + 301, "r", false},    {now - 10, "r", true},
      {std::nullopt, "r", false}, {now, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires_at ? std::to_string(*c.expires_at - now) : "no expiry");
    script.tokens.clear();
    script.refreshed_for.clear();
    StorageData r = record("old");
    r.expires_at = c.expires_at;
    r.refresh_token = c.refresh_token;
    ASSERT_EQ(run({"a"}, "Google Drive", r), 1u);
    EXPECT_EQ(script.refreshed_for,
              c.renewed ? std::vector<std::string>{"Google Drive"} : std::vector<std::string>{});
    EXPECT_EQ(script.tokens, std::vector<std::string>{c.renewed ? "renewed" : "old"});
  }

  auto services = script.services();
  services.refresh_token = [](StorageData, std::string_view) -> Result<StorageData> {
    return fail("Missing client ID");
  };
  StorageData due = record();
  due.expires_at = now;
  due.refresh_token = "r";
  script.started.clear();
  auto result = delete_items_body(services, "Box", due, {"a"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Missing client ID");
  EXPECT_TRUE(script.started.empty());
}

TEST_F(DeleteItems, NextcloudGoesOneByOneAndStopsAtTheFirstFailure) {
  script.failures["/b.txt"] = "Nextcloud delete error: HTTP 404 Not Found for /b.txt";
  auto result =
      run({"/a.txt", "/b.txt", "/c.txt"}, "Nextcloud", record("u:::p:::a:::ss:::https://cloud.example"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text,
            "Nextcloud delete error: HTTP 404 Not Found for /b.txt (1 of 3 items were deleted.)");
  EXPECT_EQ(script.started, (std::vector<std::string>{"/a.txt", "/b.txt"}));
  // Each item gets the credential as opened; Nextcloud reads it itself (its password may hold ":::").
  EXPECT_EQ(script.tokens, std::vector<std::string>(2, "u:::p:::a:::ss:::https://cloud.example"));

  script.failures.clear();
  script.started.clear();
  EXPECT_EQ(run({"/a.txt", "/c.txt"}, "Nextcloud", record("u:::p:::https://h")), 2u);
  EXPECT_EQ(script.started, (std::vector<std::string>{"/a.txt", "/c.txt"}));
}

TEST_F(DeleteItems, MegaIsHandedTheWholeList) {
  EXPECT_EQ(run({"h1", "h2"}, "Mega", record("me@example.com::pa::ss")), 2u);
  EXPECT_EQ(script.tokens, std::vector<std::string>{"me@example.com::pa::ss"});
  EXPECT_EQ(script.started, (std::vector<std::string>{"h1", "h2"}));
}

}  // namespace
}  // namespace qd::scanner
