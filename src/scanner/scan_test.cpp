#include "scanner/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <set>

#include "logger/activity_log.h"
#include "scanner/scan_test_support.h"
#include "scanner/selection.h"

namespace qd::scanner {
namespace {

using namespace std::chrono_literals;
using testing::file;
using testing::folder;
using testing::record_with_token;
using testing::ScanEvents;
using testing::ScriptedServices;
using testing::selected_file;
using testing::selected_folder;

class Scan : public ::testing::Test {
 protected:
  Result<void> run(std::vector<std::string> selection, std::string mode = "fast",
                   std::string provider = "Nextcloud", std::optional<StorageData> record = record_with_token()) {
    return run_scan(script.services(), app, std::move(provider), std::move(record), std::move(selection),
                    std::move(mode));
  }
  // Log entries written since the test began.
  std::vector<logger::LogEntry> new_logs() const {
    auto all = logger::get_logs();
    return {all.begin() + static_cast<std::ptrdiff_t>(logs_before), all.end()};
  }
  void TearDown() override { scan_cancel_flag() = false; }

  std::size_t logs_before = logger::get_logs().size();
  std::shared_ptr<ScanEvents> app = std::make_shared<ScanEvents>();
  ScriptedServices script;
};

TEST(ScanSelection, ReadsBrowsedItemsAndOldFolderKeys) {
  auto sel = read_selection({
      R"({"id":"/A/","name":"A","is_folder":true})",
      R"({"id":"/f.txt","name":"f.txt","is_folder":false,"size_bytes":12,"modified":"2024-01-02"})",
      R"({"id":"/n","name":"n","is_folder":false,"size_bytes":-5})",
      R"({"id":"/h","name":"h","is_folder":false,"size_bytes":1.5})",
      R"({"id":"/t","name":"t","is_folder":"no"})",     // not the boolean false: a folder
      R"({"id":"/m","name":"m"})",                       // no is_folder: a folder
      R"({"id":"/z","name":"z","is_folder":null})",
      R"([1,2])",                                        // JSON but not an object: a folder without id
      "abc::Photos::2020",                               // not JSON: split at the first "::"
      "no separator here",                               // ignored
  });
  const std::vector<QueuedFolder> folders = {
      {"/A/", "A"}, {"/t", "t"}, {"/m", "m"}, {"/z", "z"}, {"", ""}, {"abc", "Photos::2020"}};
  EXPECT_EQ(sel.folders, folders);
  ASSERT_EQ(sel.files.size(), 3u);
  EXPECT_EQ(sel.files[0].size, 12u);
  EXPECT_EQ(sel.files[0].path, "f.txt");
  EXPECT_EQ(sel.files[0].modified, "2024-01-02");
  EXPECT_FALSE(sel.files[0].hash);
  EXPECT_EQ(sel.files[1].size, 0u);
  EXPECT_EQ(sel.files[2].size, 0u);
}

TEST_F(Scan, WithoutARecordFailsAfterLoggingTheStart) {
  auto result = run({}, "deep", "Nextcloud", std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "No connection data provided");
  auto logs = new_logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].action, "Scan Started");
  EXPECT_EQ(logs[0].details, "Started deep scan on Nextcloud");
  EXPECT_TRUE(app->events.empty());
}

TEST_F(Scan, AnEmptySelectionStartsAndCompletes) {
  ASSERT_TRUE(run({}));
  EXPECT_EQ(app->statuses(), (std::vector<std::string>{"Starting scan...", "Scan completed."}));
  EXPECT_TRUE(app->groups().empty());
}

TEST_F(Scan, WalksBreadthFirstAndGroupsByNameAndSize) {
  script.listings["/A/"] = std::vector<ScanFile>{file("/A/x", "x", 5, "A"), folder("/A/S/", "S", "A")};
  script.listings["/B/"] = std::vector<ScanFile>{file("/B/x", "x", 5, "B"), file("/B/y", "x", 6, "B")};
  script.listings["/A/S/"] = std::vector<ScanFile>{file("/A/S/x", "x", 5, "A/S")};
  ASSERT_TRUE(run({selected_folder("/A/", "A"), selected_folder("/B/", "B")}, "Deep"));  // not "deep": fast
  // A level's folders are listed side by side, so they start in any order; the next level comes after.
  ASSERT_EQ(script.listed_ids.size(), 3u);
  EXPECT_EQ((std::set<std::string>{script.listed_ids[0], script.listed_ids[1]}), (std::set<std::string>{"/A/", "/B/"}));
  EXPECT_EQ(script.listed_ids[2], "/A/S/");
  EXPECT_EQ(app->statuses(), (std::vector<std::string>{"Starting scan...", "Scanning 2 folders...",
                                                       "Scanning: A/S", "Scan completed."}));
  auto groups = app->final_groups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups["x::5"], (std::vector<std::string>{"/A/x", "/B/x", "/A/S/x"}));
  auto last = app->progress().back();
  EXPECT_EQ(last["scanned_files"], 4);
  EXPECT_EQ(last["scanned_folders"], 3);
}

TEST_F(Scan, CancelBeforeABatchEndsWithoutTheClosingPass) {
  script.listings["/A/"] = std::vector<ScanFile>{file("1", "x", 5, "A"), file("2", "x", 5, "A"),
                                                 file("3", "x", 5, "A"), folder("/A/S/", "S", "A")};
  script.on_list = [](std::string_view) { scan_cancel_flag() = true; };
  ASSERT_TRUE(run({selected_folder("/A/", "A")}));
  EXPECT_EQ(script.listed_ids, std::vector<std::string>{"/A/"});  // the queued sub-folder is never listed
  EXPECT_EQ(app->last_status(), "Scan cancelled.");
  auto groups = app->groups();
  ASSERT_EQ(groups.size(), 1u);  // sent at 2 files; no closing pass sends the third
  EXPECT_EQ(groups[0].ids.size(), 2u);
}

TEST_F(Scan, CancelDuringTheLastBatchStillCompletes) {
  script.listings["/A/"] = std::vector<ScanFile>{file("1", "x", 5, "A"), file("2", "x", 5, "A"), file("3", "x", 5, "A")};
  script.on_list = [](std::string_view) { scan_cancel_flag() = true; };
  ASSERT_TRUE(run({selected_folder("/A/", "A")}));
  EXPECT_EQ(app->last_status(), "Scan completed.");
  EXPECT_EQ(app->final_groups()["x::5"].size(), 3u);  // the closing pass ran
}

TEST_F(Scan, CancelDuringTheDeepPhaseSkipsTheRemainingBuckets) {
  script.listings["/A/"] = std::vector<ScanFile>{file("a1", "a", 10, "A"), file("a2", "b", 10, "A"),
                                                 file("b1", "c", 20, "A"), file("b2", "d", 20, "A"),
                                                 file("c1", "e", 30, "A")};
  script.hashes = {{"a1", "h1"}, {"a2", "h1"}, {"b1", "h2"}, {"b2", "h2"}, {"c1", "h3"}};
  script.on_hash = [](const ScanFile&) { scan_cancel_flag() = true; };
  ASSERT_TRUE(run({selected_folder("/A/", "A")}, "deep"));
  EXPECT_EQ(script.hashed_ids.size(), 2u);  // the bucket begun is hashed to its end, the other skipped
  auto statuses = app->statuses();
  EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(), [](auto& s) { return s.starts_with("Deep hashing 2 files"); }), 1);
  EXPECT_EQ(statuses.back(), "Scan completed.");
  auto groups = app->final_groups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_TRUE(groups.begin()->first == "hash::h1" || groups.begin()->first == "hash::h2");
}

TEST_F(Scan, ACancelFromBeforeTheStartIsForgotten) {
  scan_cancel_flag() = true;
  ASSERT_TRUE(run({selected_folder("/A/", "A")}));
  EXPECT_EQ(script.listed_ids, std::vector<std::string>{"/A/"});
  EXPECT_EQ(app->last_status(), "Scan completed.");
}

TEST_F(Scan, AStopSentAfterAReceivedStartIsNeverLost) {
  script.listings["/A/"] = std::vector<ScanFile>{folder("/A/S/", "S", "A")};
  scan_cancel_flag() = true;  // a stop from an earlier scan
  note_scan_start_received();
  scan_cancel_flag().exchange(true);  // Stop Scan, received before the scan's task has begun
  ASSERT_TRUE(run({selected_folder("/A/", "A")}));
  EXPECT_TRUE(script.listed_ids.empty());
  EXPECT_EQ(app->last_status(), "Scan cancelled.");

  // The receipt serves one scan only: the next start without it forgets the earlier stop as before.
  ASSERT_TRUE(run({selected_folder("/A/", "A")}));
  EXPECT_EQ(script.listed_ids, (std::vector<std::string>{"/A/", "/A/S/"}));
  EXPECT_EQ(app->last_status(), "Scan completed.");

  // A stop before the received start is forgotten.
  script.listed_ids.clear();
  scan_cancel_flag() = true;
  note_scan_start_received();
  ASSERT_TRUE(run({selected_folder("/A/", "A")}));
  EXPECT_EQ(script.listed_ids.size(), 2u);
  EXPECT_EQ(app->last_status(), "Scan completed.");
}

TEST_F(Scan, AnAccountWideListingIsMadeOncePerScan) {
  const std::vector<ScanFile> blobs{file("c|||a", "a", 5, "c"), file("d|||a", "a", 5, "d"),
                                    file("c|||b", "b", 7, "c")};
  for (const char* id : {"c", "d", "e", "f", "g", "h"}) script.listings[id] = blobs;
  std::vector<std::string> selection;
  for (const char* id : {"c", "d", "e", "f", "g", "h"}) selection.push_back(selected_folder(id, id));
  ASSERT_TRUE(run(selection, "fast", "Azure Blob Storage"));
  EXPECT_EQ(script.listed_ids.size(), 1u);
  EXPECT_EQ(app->final_groups()["a::5"], (std::vector<std::string>{"c|||a", "d|||a"}));
  auto last = app->progress().back();
  EXPECT_EQ(last["scanned_files"], 3);
  EXPECT_EQ(last["scanned_folders"], 6);

  // Another provider lists every folder; a failed account listing is asked again by the next folder.
  script.listed_ids.clear();
  ASSERT_TRUE(run(selection, "fast", "Nextcloud"));
  EXPECT_EQ(script.listed_ids.size(), 6u);
  script.listed_ids.clear();
  script.listings["c"] = fail("busy");
  ASSERT_TRUE(run(selection, "fast", "Azure Blob Storage"));
  EXPECT_EQ(script.listed_ids.size(), 2u);
}

TEST_F(Scan, ListsAtMostFiveAtOnceAndUsesResultsInQueueOrder) {
  std::mutex m;
  std::condition_variable cv;
  int in_flight = 0, max_in_flight = 0;
  std::set<int> started, finished;
  std::vector<int> finish_order;
  auto all_in = [](const std::set<int>& set, int from, int to) {
    for (int j = from; j < to; ++j) {
      if (!set.contains(j)) return false;
    }
    return true;
  };
  for (int i = 0; i < 7; ++i) {
    const std::string id = "/F" + std::to_string(i) + "/";
    script.listings[id] = std::vector<ScanFile>{file(id + "dup", "dup", 1, "F" + std::to_string(i))};
  }
  script.on_list = [&](std::string_view id) {
    const int i = id[2] - '0';
    const int from = i < 5 ? 0 : 5, to = i < 5 ? 5 : 7;
    std::unique_lock lock(m);
    started.insert(i);
    max_in_flight = std::max(max_in_flight, ++in_flight);
    cv.notify_all();
    // Every listing of the batch is in flight, then they end in reverse order.
    cv.wait_for(lock, 10s, [&] { return all_in(started, from, to); });
    cv.wait_for(lock, 10s, [&] { return all_in(finished, i + 1, to); });
    finished.insert(i);
    finish_order.push_back(i);
    --in_flight;
    cv.notify_all();
  };
  std::vector<std::string> selection;
  for (int i = 0; i < 7; ++i) selection.push_back(selected_folder("/F" + std::to_string(i) + "/", "F" + std::to_string(i)));
  ASSERT_TRUE(run(selection));
  EXPECT_EQ(max_in_flight, 5);
  EXPECT_EQ(finish_order, (std::vector<int>{4, 3, 2, 1, 0, 6, 5}));
  auto statuses = app->statuses();
  EXPECT_EQ(statuses[1], "Scanning 5 folders...");
  EXPECT_EQ(statuses[2], "Scanning 2 folders...");
  std::vector<std::string> order;
  for (int i = 0; i < 7; ++i) order.push_back("/F" + std::to_string(i) + "/dup");
  EXPECT_EQ(app->final_groups()["dup::1"], order);
}

TEST_F(Scan, NoGroupListsAnItemTwice) {
  script.listings["/F/"] = std::vector<ScanFile>{file("/F/a", "a", 3, "F"), file("/F/b", "a", 3, "F")};
  ASSERT_TRUE(run({selected_file("/F/a", "a", 3), selected_folder("/F/", "F"), selected_folder("/F/", "F again")}));
  for (const auto& g : app->groups()) {
    std::set<std::string> unique(g.ids.begin(), g.ids.end());
    EXPECT_EQ(unique.size(), g.ids.size()) << g.hash;
  }
  EXPECT_EQ(app->final_groups()["a::3"], (std::vector<std::string>{"/F/a", "/F/b"}));
  EXPECT_EQ(app->progress().back()["scanned_files"], 2);
}

TEST_F(Scan, FilesWithoutAnIdAreCountedButNeverGrouped) {
  script.listings["/F/"] = std::vector<ScanFile>{file("", "a", 3, "F"), file("", "a", 3, "F")};
  ASSERT_TRUE(run({selected_folder("/F/", "F")}));
  EXPECT_TRUE(app->groups().empty());
  EXPECT_EQ(app->progress().back()["scanned_files"], 2);
}

TEST_F(Scan, EveryFiftiethListedFileSendsAStatus) {
  std::vector<std::string> selection;
  for (int i = 0; i < 60; ++i) selection.push_back(selected_file("s" + std::to_string(i), "s" + std::to_string(i), 1));
  selection.push_back(selected_folder("/F/", "F"));
  std::vector<ScanFile> listed;
  for (int i = 0; i < 40; ++i) listed.push_back(file("l" + std::to_string(i), "l" + std::to_string(i), 1, "F"));
  script.listings["/F/"] = listed;
  ASSERT_TRUE(run(selection));
  EXPECT_EQ(app->statuses(), (std::vector<std::string>{"Starting scan...", "Scanning: F", "Scanning... (100 files)",
                                                       "Scan completed."}));
}

TEST_F(Scan, AFailingFolderIsLoggedOnceAndTheScanCompletes) {
  script.listings["/bad/"] = fail("Nextcloud PROPFIND error: HTTP 403 Forbidden");
  script.listings["/good/"] = std::vector<ScanFile>{file("1", "x", 1, "good")};
  ASSERT_TRUE(run({selected_folder("/bad/", "bad"), selected_folder("/good/", "good")}));
  EXPECT_EQ(app->last_status(), "Scan completed.");
  std::vector<logger::LogEntry> failures;
  for (auto& e : new_logs()) {
    if (e.action == "Folder Scan Failed") failures.push_back(e);
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].level, "ERROR");
  EXPECT_EQ(failures[0].component, "Scanner");
  EXPECT_EQ(failures[0].details, "Nextcloud PROPFIND error: HTTP 403 Forbidden");
}

TEST_F(Scan, DeepModeKeysByServiceHashOrByPartialHash) {
  script.listings["/A/"] = std::vector<ScanFile>{
      file("s1", "one.jpg", 100, "A", "md5-x"), file("s2", "other.jpg", 100, "A", "md5-x"),  // service hash
      file("e1", "e1", 7, "A", ""), file("e2", "e2", 7, "A"),                              // empty hash = none
      file("u1", "unique", 8, "A"),                                                        // size of its own
      file("f1", "f1", 9, "A"), file("f2", "f2", 9, "A"),                                  // f2 fails to hash
  };
  script.hashes = {{"e1", "abc"}, {"e2", "abc"}, {"f1", "def"}};
  ASSERT_TRUE(run({selected_folder("/A/", "A")}, "deep"));
  auto groups = app->final_groups();
  EXPECT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups["md5-x"], (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(groups["hash::abc"], (std::vector<std::string>{"e1", "e2"}));
  std::sort(script.hashed_ids.begin(), script.hashed_ids.end());
  EXPECT_EQ(script.hashed_ids, (std::vector<std::string>{"e1", "e2", "f1", "f2"}));  // never the unique size
  auto statuses = app->statuses();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Deep hashing 2 files of size 7.00 B..."), statuses.end());
}

TEST_F(Scan, TheFirstRefreshEndsTheScanOnFailureLaterOnesAreIgnored) {
  auto services = script.services();
  services.refresh_token = [](StorageData, std::string_view) -> Result<StorageData> { return fail("Missing client ID"); };
  auto result = run_scan(services, app, "Dropbox", record_with_token(), {}, "fast");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Missing client ID");
  EXPECT_TRUE(app->events.empty());

  int calls = 0;
  std::vector<std::string> tokens;
  services.refresh_token = [&](StorageData r, std::string_view) -> Result<StorageData> {
    if (++calls == 2) return fail("refused");
    r.access_token = "t" + std::to_string(calls);
    return r;
  };
  services.list_folder = [&](std::string_view token, std::string_view, std::string_view id,
                             std::string_view) -> Result<std::vector<ScanFile>> {
    tokens.emplace_back(token);
    if (id == "/A/") return std::vector<ScanFile>{folder("/A/S/", "S", "A")};
    if (id == "/A/S/") return std::vector<ScanFile>{folder("/A/S/T/", "T", "A/S")};
    return std::vector<ScanFile>{};
  };
  ASSERT_TRUE(run_scan(services, app, "Dropbox", record_with_token(), {selected_folder("/A/", "A")}, "fast"));
  // Start: t1; before batch 1 the refresh fails and t1 stays; batches 2 and 3 get t3 and t4.
  EXPECT_EQ(tokens, (std::vector<std::string>{"t1", "t3", "t4"}));
}

TEST_F(Scan, AnUnreadableRecordFailsBeforeAnyEvent) {
  auto services = script.services();
  services.open_credentials = [](StorageData) -> Result<StorageData> { return fail("cannot be read"); };
  auto result = run_scan(services, app, "Nextcloud", record_with_token(), {}, "fast");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "cannot be read");
  EXPECT_TRUE(app->events.empty());
}

TEST_F(Scan, MegaAccountsAreHandedOverAfterTheStart) {
  auto result = run({selected_folder("/A/", "A")}, "fast", "MEGA");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "mega hand-off");
  EXPECT_EQ(app->statuses(), std::vector<std::string>{"Starting scan..."});
  EXPECT_TRUE(script.listed_ids.empty());
}

}  // namespace
}  // namespace qd::scanner
