#include "scanner/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <numeric>
#include <stdexcept>
#include <set>

#include "logger/activity_log.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/test_gate.h"
#include "scanner/scan_test_support.h"
#include "scanner/selection.h"
#include "test_support.h"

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
    auto services = script.services();
    services.deep_reads_in_flight = reads_in_flight;
    return run_scan(services, app, std::move(provider), std::move(record), std::move(selection), std::move(mode));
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
  std::size_t reads_in_flight = kDeepReadsInFlight;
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

// A cancel seen while a batch's results are taken ends the scan there: no group after it, no closing pass,
// and the queued sub-folder is never listed.
TEST_F(Scan, CancelDuringABatchSendsNoGroupAfterIt) {
  for (bool last_batch : {false, true}) {
    SCOPED_TRACE(last_batch ? "last batch" : "folders still queued");
    app = std::make_shared<ScanEvents>();
    script.listed_ids.clear();
    std::vector<ScanFile> listed{file("1", "x", 5, "A"), file("2", "x", 5, "A"), file("3", "x", 5, "A")};
    if (!last_batch) listed.push_back(folder("/A/S/", "S", "A"));
    script.listings["/A/"] = listed;
    script.on_list = [](std::string_view) { scan_cancel_flag() = true; };
    ASSERT_TRUE(run({selected_folder("/A/", "A")}));
    EXPECT_EQ(script.listed_ids, std::vector<std::string>{"/A/"});
    EXPECT_EQ(app->last_status(), "Scan cancelled.");
    EXPECT_TRUE(app->groups().empty());
  }
}

// In the deep phase the cancel is looked at before and after each file's hash: the hash under way is the
// last one made, the group it would complete is not sent, and the scan ends "Scan cancelled.".
TEST_F(Scan, CancelDuringTheDeepPhaseStopsAtTheFileUnderWay) {
  reads_in_flight = 1;  // one file at a time, so the hash under way is the only one begun
  std::vector<ScanFile> listed;
  for (int i = 1; i <= 5; ++i) listed.push_back(file("a" + std::to_string(i), "a" + std::to_string(i), 10, "A"));
  listed.push_back(file("b1", "b1", 20, "A"));
  listed.push_back(file("b2", "b2", 20, "A"));
  script.listings["/A/"] = listed;
  for (auto& f : listed) script.hashes[f.id] = "same-" + std::to_string(f.size);
  std::size_t events_at_cancel = 0;
  script.on_hash = [&](const ScanFile&) {
    if (script.hashed_ids.size() == 3) {  // the third hash of the phase: a group of two was sent before
      scan_cancel_flag() = true;
      events_at_cancel = app->event_count();
    }
  };
  ASSERT_TRUE(run({selected_folder("/A/", "A")}, "deep"));
  EXPECT_EQ(script.hashed_ids.size(), 3u);
  ASSERT_GT(events_at_cancel, 0u);
  EXPECT_EQ(app->event_names_from(events_at_cancel), (std::vector<std::string>{"scan-progress"}));
  EXPECT_EQ(app->last_status(), "Scan cancelled.");
  ASSERT_EQ(app->groups().size(), 1u);
  EXPECT_EQ(app->groups()[0].ids.size(), 2u);
}

// With several hashes in flight that end in any order, the scan sends exactly what a file-by-file scan
// sends: every event (groups, their growing sends, the progress inside a bucket), the failed-file counts
// and the log entries, in the same order.
TEST_F(Scan, HashesInFlightChangeNothingTheScanSends) {
  constexpr std::uint64_t kMiB = 1048576;
  std::vector<ScanFile> listed;
  auto add = [&](std::string id, std::uint64_t size, std::optional<std::string> hash) {
    listed.push_back(file(id, id, size, "A"));
    if (hash) script.hashes[id] = *hash;
  };
  for (int i = 0; i < 60; ++i) add("l" + std::to_string(i), 4096, "h" + std::to_string(i % 3));  // sends at 2..32
  for (int i = 0; i < 5; ++i) add("p" + std::to_string(i), 2 * kMiB, i == 3 ? std::nullopt : std::optional("p"));
  for (int i = 0; i < 3; ++i) add("t" + std::to_string(i), 7, "t");
  add("x0", 9, "x");
  add("x1", 9, "x");  // throws
  add("u0", 11, "u");  // the only file of its size
  script.listings["/A/"] = listed;
  const std::size_t hashed = listed.size() - 1;  // all but u0
  runtime::ManualClock clock;  // still: the status of every 50 files is the only one inside a bucket
  runtime::ScopedClock use(clock);

  // Hashes end in reverse order within each run of four begun together, and none ends before the whole
  // run is in flight, so results are taken while later ones are still out.
  std::mutex m;
  std::condition_variable cv;
  std::map<std::string, std::size_t> position;
  std::set<std::size_t> begun, ended;
  std::vector<std::size_t> end_order;
  int in_flight = 0, most_in_flight = 0;
  bool reorder = false;
  script.on_hash = [&](const ScanFile& f) {
    std::unique_lock lock(m);
    const std::size_t n = position.emplace(f.id, position.size()).first->second;
    begun.insert(n);
    most_in_flight = std::max(most_in_flight, ++in_flight);
    cv.notify_all();
    if (reorder) {
      const std::size_t from = n / 4 * 4, to = std::min(from + 4, hashed);
      auto all = [&](const std::set<std::size_t>& set, std::size_t a, std::size_t b) {
        for (std::size_t j = a; j < b; ++j) {
          if (!set.contains(j)) return false;
        }
        return true;
      };
      EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return all(begun, from, to) && all(ended, n + 1, to); }));
    }
    ended.insert(n);
    end_order.push_back(n);
    --in_flight;
    cv.notify_all();
    if (f.id == "x1") throw std::runtime_error("the read broke off");
  };

  struct Run {
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<std::string> logs;
    std::vector<std::string> hashed;
  };
  auto scan = [&](std::size_t in_flight_limit) {
    reads_in_flight = in_flight_limit;
    reorder = in_flight_limit > 1;
    app = std::make_shared<ScanEvents>();
    position.clear();
    begun.clear();
    ended.clear();
    end_order.clear();
    most_in_flight = 0;
    script.hashed_ids.clear();
    const std::size_t logs_at = logger::get_logs().size();
    EXPECT_TRUE(run({selected_folder("/A/", "A")}, "deep"));
    Run out{app->events, {}, script.hashed_ids};
    std::sort(out.hashed.begin(), out.hashed.end());
    const auto logs = logger::get_logs();
    for (std::size_t i = logs_at; i < logs.size(); ++i) {
      out.logs.push_back(logs[i].level + " " + logs[i].action + " " + logs[i].details);
    }
    return out;
  };
  const Run one = scan(1);
  EXPECT_EQ(most_in_flight, 1);
  const Run four = scan(4);
  EXPECT_EQ(most_in_flight, 4);
  std::vector<std::size_t> in_order(end_order.size());
  std::iota(in_order.begin(), in_order.end(), 0);
  EXPECT_NE(end_order, in_order);

  EXPECT_EQ(four.events, one.events);
  EXPECT_EQ(four.logs, one.logs);
  EXPECT_EQ(four.hashed, one.hashed);
  EXPECT_EQ(four.hashed.size(), hashed);
  // What both sent is the scan it should be.
  EXPECT_EQ(app->final_groups()["hash::h0"].size(), 20u);
  EXPECT_EQ(app->final_groups()["hash::p"].size(), 4u);
  EXPECT_EQ(app->final_partial_matches()["hash::p"], "first_last_512k");
  EXPECT_FALSE(app->final_groups().contains("hash::x"));
  const auto statuses = app->statuses();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Deep hashing 60 files of size 4.00 KB... (50 done)"),
            statuses.end());
  const auto last = app->progress().back();
  EXPECT_EQ(last["status"], "Scan completed.");
  EXPECT_EQ(last["failed_files"], 2);
  std::vector<std::string> failures;
  for (const auto& line : four.logs) {
    if (line.starts_with("WARN Hash Failed")) failures.push_back(line);
  }
  std::sort(failures.begin(), failures.end());
  EXPECT_EQ(failures, (std::vector<std::string>{"WARN Hash Failed Failed to hash A/p3: no such file",
                                                "WARN Hash Failed Failed to hash A/x1: the read broke off"}));
}

// A Stop while several reads are in flight ends the scan without waiting for any of them: no result is
// taken after the cancel (one already in is dropped too), no further read begins, and the groups sent
// before it stay with the page.
TEST_F(Scan, AStopWithReadsInFlightWaitsForNone) {
  std::vector<ScanFile> listed{file("s1", "s1", 5, "A", "md5-x"), file("s2", "s2", 5, "A", "md5-x")};
  for (int i = 0; i < 8; ++i) listed.push_back(file("f" + std::to_string(i), "f" + std::to_string(i), 10, "A"));
  script.listings["/A/"] = listed;
  for (int i = 0; i < 8; ++i) script.hashes["f" + std::to_string(i)] = "same";
  // The first four begin together: f1 answers at once, behind f0, which hangs with f2 and f3.
  runtime::testing::Gate release;
  std::atomic<int> made{0}, returned{0};
  script.on_hash = [&](const ScanFile& f) {
    ++made;
    if (f.id != "f1") release.wait();
    ++returned;
  };
  auto scan = std::async(std::launch::async, [&] { return run({selected_folder("/A/", "A")}, "deep"); });
  ASSERT_TRUE(test_support::wait_until([&] { return release.entered() == 3 && returned.load() == 1; }));
  scan_cancel_flag() = true;
  ASSERT_EQ(scan.wait_for(20s), std::future_status::ready);
  ASSERT_TRUE(scan.get());
  EXPECT_EQ(returned.load(), 1);  // the three in flight were not waited for
  EXPECT_EQ(app->last_status(), "Scan cancelled.");
  EXPECT_EQ(app->final_groups(), (std::map<std::string, std::vector<std::string>>{{"md5-x", {"s1", "s2"}}}));
  release.open();
  ASSERT_TRUE(test_support::wait_until([&] { return returned.load() == made.load(); }));
  std::sort(script.hashed_ids.begin(), script.hashed_ids.end());
  EXPECT_EQ(script.hashed_ids, (std::vector<std::string>{"f0", "f1", "f2", "f3"}));
}

// A listing or a hash that does not answer once the cancel is set (a stopped server the request cannot be
// told about) does not hold the scan: it ends "Scan cancelled." and the late answer is dropped.
TEST_F(Scan, AListingOrHashThatNeverAnswersDoesNotHoldTheStop) {
  for (const std::string mode : {"fast", "deep"}) {
    SCOPED_TRACE(mode);
    app = std::make_shared<ScanEvents>();
    ScriptedServices hung;
    hung.listings["/A/"] = std::vector<ScanFile>{file("1", "x", 5, "A"), file("2", "x", 5, "A")};
    hung.hashes = {{"1", "h"}, {"2", "h"}};
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    auto hang = [gate] {
      scan_cancel_flag() = true;
      gate.wait();
    };
    if (mode == "fast") {
      hung.on_list = [hang](std::string_view) { hang(); };
    } else {
      hung.on_hash = [hang](const ScanFile&) { hang(); };
    }
    auto services = hung.services();
    // Calls begun and calls that have returned, late ones included. Several hashes may be in flight when
    // the first one sets the flag; each that began hangs.
    auto made = std::make_shared<std::atomic<int>>(0);
    auto ended = std::make_shared<std::atomic<int>>(0);
    services.list_folder = [list = services.list_folder, made, ended](auto token, auto key, auto id, auto label) {
      ++*made;
      auto out = list(token, key, id, label);
      ++*ended;
      return out;
    };
    services.partial_hash = [hash = services.partial_hash, made, ended](const ScanFile& f, auto key, auto token) {
      ++*made;
      auto out = hash(f, key, token);
      ++*ended;
      return out;
    };
    ASSERT_TRUE(run_scan(services, app, "Nextcloud", record_with_token(), {selected_folder("/A/", "A")}, mode));
    EXPECT_EQ(app->last_status(), "Scan cancelled.");
    EXPECT_TRUE(app->groups().empty());
    EXPECT_LT(ended->load(), made->load());
    release.set_value();
    // The hung calls end on their own after the scan; nothing of the scan is left for them to touch.
    ASSERT_TRUE(test_support::wait_until([&] { return ended->load() == made->load(); }));
    scan_cancel_flag() = false;
  }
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
  // The folders of a batch list at once, so which of them asks first is not fixed: the first answer fails
  // whichever folder asked, and the second one succeeds. An account-wide listing is made one at a time,
  // so the script can be changed from inside one.
  script.listed_ids.clear();
  for (auto& [id, listing] : script.listings) listing = fail("busy");
  script.on_list = [&](std::string_view) {
    const std::size_t listed = [&] {
      std::lock_guard lock(script.mutex);
      return script.listed_ids.size();
    }();
    if (listed == 2) {
      for (auto& [id, listing] : script.listings) listing = blobs;
    }
  };
  ASSERT_TRUE(run(selection, "fast", "Azure Blob Storage"));
  EXPECT_EQ(script.listed_ids.size(), 2u);
  EXPECT_EQ(app->final_groups()["a::5"], (std::vector<std::string>{"c|||a", "d|||a"}));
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

TEST_F(Scan, AFolderListedAgainIsNotListedTwice) {
  // The server lists the folder itself and its parent among the children: a cycle.
  script.listings["/F/"] = std::vector<ScanFile>{folder("/F/", "F"), folder("/F/sub/", "sub", "F"),
                                                 file("/F/a", "a", 3, "F")};
  script.listings["/F/sub/"] = std::vector<ScanFile>{folder("/F/", "F", "F/sub"), file("/F/sub/a", "a", 3, "F/sub")};
  ASSERT_TRUE(run({selected_folder("/F/", "F"), selected_folder("/F/", "F again")}));
  EXPECT_EQ(app->last_status(), "Scan completed.");
  std::multiset<std::string> listed(script.listed_ids.begin(), script.listed_ids.end());
  EXPECT_EQ(listed, (std::multiset<std::string>{"/F/", "/F/sub/"}));
  EXPECT_EQ(app->progress().back()["scanned_folders"], 2);
  EXPECT_EQ(app->final_groups()["a::3"], (std::vector<std::string>{"/F/a", "/F/sub/a"}));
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
  EXPECT_EQ(app->progress().back()["failed_folders"], 1);
  EXPECT_EQ(app->progress().back()["failed_files"], 0);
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

  // The file whose hash failed is logged with its path and the error, and counted with the scan's end.
  std::vector<logger::LogEntry> failures;
  for (auto& e : new_logs()) {
    if (e.action == "Hash Failed") failures.push_back(e);
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].level, "WARN");
  EXPECT_EQ(failures[0].component, "Scanner");
  EXPECT_EQ(failures[0].details, "Failed to hash A/f2: no such file");
  const auto last = app->progress().back();
  EXPECT_EQ(last["status"], "Scan completed.");
  EXPECT_EQ(last["failed_folders"], 0);
  EXPECT_EQ(last["failed_files"], 1);
}

// An item the service keeps no content of (a Google document) is counted and grouped by name and size in a
// fast scan, and left out of a deep scan's comparison: never hashed, never a failed file.
TEST_F(Scan, ItemsWithoutContentAreLeftOutOfTheDeepComparisonOnly) {
  auto without_content = [](std::string id, std::string name) {
    ScanFile f = file(std::move(id), std::move(name), 0, "A");
    f.without_content = true;
    return f;
  };
  script.listings["/A/"] = std::vector<ScanFile>{
      without_content("d1", "Plan"), without_content("d2", "Plan"), file("e1", "empty", 0, "A"),
      file("e2", "empty copy", 0, "A"),
  };
  script.hashes = {{"e1", "e3b0"}, {"e2", "e3b0"}};
  ASSERT_TRUE(run({selected_folder("/A/", "A")}, "deep"));
  EXPECT_EQ(app->final_groups(), (std::map<std::string, std::vector<std::string>>{{"hash::e3b0", {"e1", "e2"}}}));
  std::sort(script.hashed_ids.begin(), script.hashed_ids.end());
  EXPECT_EQ(script.hashed_ids, (std::vector<std::string>{"e1", "e2"}));
  const auto last = app->progress().back();
  EXPECT_EQ(last["status"], "Scan completed.");
  EXPECT_EQ(last["failed_files"], 0);
  EXPECT_EQ(last["scanned_files"], 4);

  app = std::make_shared<ScanEvents>();
  ASSERT_TRUE(run({selected_folder("/A/", "A")}, "fast"));
  EXPECT_EQ(app->final_groups().at("Plan::0"), (std::vector<std::string>{"d1", "d2"}));
}

// Only a "hash::" key of files above 1 MiB rests on a partial fingerprint; a service hash, a whole-file
// fingerprint and name and size do not. A group that mixes sizes (the same first and last 512 KiB) is
// partial as soon as one of its files is.
TEST_F(Scan, GroupsOnAPartialFingerprintSaySo) {
  constexpr std::uint64_t kMiB = 1048576;
  script.listings["/A/"] = std::vector<ScanFile>{
      file("s1", "s1", 3 * kMiB, "A", "md5-x"), file("s2", "s2", 3 * kMiB, "A", "md5-x"),
      file("w1", "w1", kMiB, "A"),     file("w2", "w2", kMiB, "A"),          // at most 1 MiB: read whole
      file("p1", "p1", kMiB + 1, "A"), file("p2", "p2", kMiB + 1, "A"),      // just above
      file("m1", "m1", kMiB, "A"),     file("m2", "m2", 2 * kMiB, "A"),      // one whole, one partial
      file("m3", "m3", 2 * kMiB, "A"),
  };
  script.hashes = {{"w1", "w"}, {"w2", "w"}, {"p1", "p"}, {"p2", "p"}, {"m1", "m"}, {"m2", "m"}, {"m3", "m"}};
  ASSERT_TRUE(run({selected_folder("/A/", "A")}, "deep"));
  EXPECT_EQ(app->final_partial_matches(), (std::map<std::string, std::string>{{"md5-x", ""},
                                                                              {"hash::w", ""},
                                                                              {"hash::p", "first_last_512k"},
                                                                              {"hash::m", "first_last_512k"}}));

  app = std::make_shared<ScanEvents>();
  ASSERT_TRUE(run({selected_folder("/A/", "A")}, "fast"));
  for (const auto& g : app->groups()) EXPECT_EQ(g.partial_match, "") << g.hash;
}

// Inside a size bucket progress comes after every 50 files and whenever a second has passed since the last.
TEST_F(Scan, ProgressComesFromInsideALongBucket) {
  reads_in_flight = 1;  // the clock moves inside each slow hash, so they must not overlap
  std::vector<ScanFile> listed;
  for (int i = 0; i < 120; ++i) listed.push_back(file("f" + std::to_string(i), "f" + std::to_string(i), 4096, "A"));
  for (int i = 0; i < 3; ++i) listed.push_back(file("slow" + std::to_string(i), "s" + std::to_string(i), 7, "A"));
  script.listings["/A/"] = listed;
  runtime::ManualClock clock;
  runtime::ScopedClock use(clock);
  script.on_hash = [&](const ScanFile& f) {
    if (f.size == 7) clock.advance(1500ms);
  };
  ASSERT_TRUE(run({selected_folder("/A/", "A")}, "deep"));
  std::vector<std::string> hashing;
  for (auto& s : app->statuses()) {
    if (s.starts_with("Deep hashing")) hashing.push_back(s);
  }
  std::sort(hashing.begin(), hashing.end());  // the buckets come in no fixed order
  EXPECT_EQ(hashing, (std::vector<std::string>{
                         "Deep hashing 120 files of size 4.00 KB...",
                         "Deep hashing 120 files of size 4.00 KB... (100 done)",
                         "Deep hashing 120 files of size 4.00 KB... (50 done)",
                         "Deep hashing 3 files of size 7.00 B...",
                         "Deep hashing 3 files of size 7.00 B... (1 done)",
                         "Deep hashing 3 files of size 7.00 B... (2 done)",
                     }));
}

TEST_F(Scan, TheFirstRefreshEndsTheScanOnFailureLaterOnesAreIgnored) {
  auto services = script.services();
  services.refresh_token = [](StorageData, std::string_view,
                              const std::atomic<bool>*) -> Result<StorageData> {
    return fail("Missing client ID");
  };
  auto result = run_scan(services, app, "Dropbox", record_with_token(), {}, "fast");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Missing client ID");
  EXPECT_TRUE(app->events.empty());

  int calls = 0;
  std::vector<std::string> tokens;
  services.refresh_token = [&](StorageData r, std::string_view,
                               const std::atomic<bool>*) -> Result<StorageData> {
    if (++calls == 2) return fail("refused");
    r.access_token = "t" + std::to_string(calls);
    return r;
  };
  services.list_folder = [&](std::string_view token, const PickedListing&, std::string_view id,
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

// A refresh between batches is handed the scan's flag (the first, before the flag is this scan's, is not),
// and one that never answers does not hold the Stop.
TEST_F(Scan, ARefreshBetweenBatchesIsHandedTheFlagAndDoesNotHoldTheStop) {
  script.listings["/A/"] = std::vector<ScanFile>{folder("/A/S/", "S", "A")};
  auto services = script.services();
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  auto handed = std::make_shared<std::vector<const std::atomic<bool>*>>();
  services.refresh_token = [gate, handed](StorageData r, std::string_view,
                                          const std::atomic<bool>* cancel) -> Result<StorageData> {
    handed->push_back(cancel);
    if (handed->size() == 3) {  // before the second batch
      scan_cancel_flag() = true;
      gate.wait();
    }
    return r;
  };
  auto scan = std::async(std::launch::async, [&] {
    return run_scan(services, app, "Dropbox", record_with_token(), {selected_folder("/A/", "A")}, "fast");
  });
  const bool ended = scan.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.set_value();
  ASSERT_TRUE(ended) << "the scan waited for the refresh";
  ASSERT_TRUE(scan.get());
  EXPECT_EQ(app->last_status(), "Scan cancelled.");
  EXPECT_EQ(script.listed_ids, std::vector<std::string>{"/A/"});
  EXPECT_EQ(*handed,
            (std::vector<const std::atomic<bool>*>{nullptr, &scan_cancel_flag(), &scan_cancel_flag()}));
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
