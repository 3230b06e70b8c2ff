// The MEGA connection, browse listing, scan and deletion against the fake MEGA service (tests/fakes/mega).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <span>

#include <nlohmann/json.hpp>

#include "logger/activity_log.h"
#include "platform/digest/sha256.h"
#include "platform/mega/fake_mega_test_support.h"
#include "platform/protect/sealing_sandbox.h"
#include "records/credentials.h"
#include "scanner/mega_scan.h"
#include "scanner/scan_test_support.h"
#include "services/mega/browse.h"
#include "services/mega/connect.h"
#include "services/mega/delete.h"
#include "services/mega/digest.h"
#include "services/mega/session.h"
#include "test_support.h"

namespace qd::scanner {
namespace {

using namespace services::mega;  // the suite drives the MEGA service folder throughout

using nlohmann::json;
using qd::mega::testing::FakeMegaService;
using qd::test_support::contains_no_secret;

struct Account {
  std::string email;
  std::string password;
  std::string token() const { return session_token(email, password); }
};
const Account kV1{"v1.user@example.test", "correct horse v1"};
const Account kV2{"v2.user@example.test", "correct horse v2"};
const Account kColon{"colon@example.test", "pa::ss::word"};
const Account kCut{"cut@example.test", "cut short"};
const Account kNoRubbish{"no-rubbish@example.test", "no bin here"};
const Account kLarge{"large@example.test", "twenty mebibytes"};  // three files of 20 MiB

// What one candidate may cost of the transfer quota at most: the first MiB and one AES block.
constexpr std::uint64_t kPerCandidate = kHashLimit + 16;

const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

qd::mega::ClientOptions quick() {
  qd::mega::ClientOptions options;
  options.retry_waits = {std::chrono::milliseconds(1)};
  return options;
}

class MegaServiceTest : public protect::testing::SealingSandbox {
 protected:
  static void SetUpTestSuite() { fake_ = new FakeMegaService(); }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }

  // The fake's view of an account: path -> {handle, parent path}.
  static std::map<std::string, json> fake_tree(const Account& account) {
    std::map<std::string, json> out;
    for (const auto& n : FakeMegaService::control(nullptr, "/__fake/tree?email=" + account.email)) {
      out[n.at("path").get<std::string>()] = n;
    }
    return out;
  }
  static std::string handle(const Account& account, const std::string& path) {
    return fake_tree(account).at(path).at("handle").get<std::string>();
  }
  static std::size_t download_requests() {
    std::size_t n = 0;
    for (const auto& r : FakeMegaService::control(nullptr, "/__fake/requests")) n += r["commands"] == json::array({"g"});
    return n;
  }

  struct ScanRun {
    Result<void> outcome;
    std::shared_ptr<scanner::testing::ScanEvents> events;
  };
  static ScanRun scan(const Account& account, std::vector<std::string> items, std::string mode,
                      std::function<bool()> throttle = {}) {
    auto events = std::make_shared<scanner::testing::ScanEvents>();
    StorageData record;
    record.access_token = account.token();
    MegaScanSteps steps{std::move(throttle), quick()};
    steps.client.cancel = &scan_cancel_flag();
    auto outcome = scan_mega_with(steps, events, record, std::move(items), std::move(mode));
    return {outcome, events};
  }
  // The groups as the page holds them last: key -> sorted paths.
  static std::map<std::string, std::vector<std::string>> final_paths(const scanner::testing::ScanEvents& events) {
    std::map<std::string, std::vector<std::string>> out;
    for (auto& g : events.groups()) {
      std::ranges::sort(g.paths);
      out[g.hash] = g.paths;
    }
    return out;
  }

  static std::vector<std::string> names(const std::vector<CloudItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name);
    std::ranges::sort(out);
    return out;
  }

  static FakeMegaService* fake_;
};
FakeMegaService* MegaServiceTest::fake_ = nullptr;

TEST_F(MegaServiceTest, ConnectsBothAccountVersionsWithFiguresOnTheAssumedQuota) {
  struct Case {
    Account account;
    std::string used, available;
    std::uint32_t percent;
  };
  const Case cases[] = {
      {{"empty@example.test", "empty account"}, "0 B", "20.0 GB", 0},
      {{"one-gib@example.test", "figures"}, "1.0 GB", "19.0 GB", 5},
      {{"ten-and-a-half-gib@example.test", "figures"}, "10.5 GB", "9.5 GB", 52},  // the bin counts, truncated
      {{"thirty-gib@example.test", "figures"}, "30.0 GB", "0 B", 150},            // version 1, not capped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account.email);
    auto record = connect_mega("Mega", c.account.email, c.account.password, quick());
    ASSERT_TRUE(record) << record.error().text;
    EXPECT_EQ(record->used, c.used);
    EXPECT_EQ(record->available, c.available);
    EXPECT_EQ(record->total, "20.0 GB");
    EXPECT_EQ(record->used_percent, c.percent);
  }
  for (const Account& account : {kV1, kV2, kColon}) {
    SCOPED_TRACE(account.email);
    auto record = connect_mega("Mega", account.email, account.password, quick());
    ASSERT_TRUE(record) << record.error().text;
    EXPECT_EQ(record->email, account.email);
    EXPECT_EQ(record->user_id, account.email);
    EXPECT_FALSE(record->refresh_token);
    EXPECT_FALSE(record->expires_at);
    // Sealed on the way out; a password holding "::" comes back whole after the first "::".
    EXPECT_TRUE(record->access_token.starts_with(records::kSealedPrefix));
    EXPECT_TRUE(contains_no_secret(record->access_token, {account.password}));
    auto opened = records::open_record_credentials(*record);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->access_token, account.token());
    const auto credential = split_session_token(opened->access_token);
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->email, account.email);
    EXPECT_EQ(credential->password, account.password);
  }
}

TEST_F(MegaServiceTest, RefusedLogInsCarryTheClientsTextAndNoSecret) {
  const std::string wrong = "Mega login failed: Wrong e-mail address or password";
  for (const Account& account : {Account{kV1.email, "wrong v1"}, Account{kV2.email, "wrong v2"},
                                 Account{kColon.email, "pa::ss"}}) {
    const auto connected = connect_mega("Mega", account.email, account.password, quick());
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().text, wrong);
    EXPECT_EQ(list_mega_folder(account.token(), std::nullopt, quick()).error().text, wrong);
    EXPECT_EQ(delete_mega_items(account.token(), {"x"}, quick()).error().text, wrong);
    const auto scanned = scan(account, {}, "fast");
    EXPECT_EQ(scanned.outcome.error().text, wrong);
    EXPECT_EQ(scanned.events->statuses(), std::vector<std::string>{"Connecting to Mega..."});
    for (const auto& entry : logger::get_logs()) EXPECT_TRUE(contains_no_secret(entry.details, {account.password}));
  }
  // A credential text without "::": each reader's own text, before any request or event.
  EXPECT_EQ(list_mega_folder("no separator", std::nullopt).error().text, "Invalid mega credentials in session");
  EXPECT_EQ(delete_mega_items("no separator", {}).error().text, "Invalid Mega session credentials");
  StorageData record;
  record.access_token = "no separator";
  auto events = std::make_shared<scanner::testing::ScanEvents>();
  EXPECT_EQ(scan_mega_with(MegaScanSteps{{}, quick()}, events, record, {}, "fast").error().text,
            "Invalid Mega session credentials");
  EXPECT_TRUE(events->events.empty());
}

TEST_F(MegaServiceTest, BrowsesTheRootAndAFolder) {
  const std::vector<std::string> top{"Docs", "Photos", "big-1.bin", "big-2.bin", "top.txt"};
  const auto drive = fake_tree(kV1).at("/Cloud Drive").at("handle").get<std::string>();
  for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>(""),
                                               std::optional<std::string>("ROOT"), std::optional<std::string>(drive)}) {
    const auto items = list_mega_folder(kV1.token(), id, quick());
    ASSERT_TRUE(items) << items.error().text;
    // The rubbish bin's file, the bin itself and the inbox are not among the root's children.
    EXPECT_EQ(names(*items), top) << id.value_or("(none)");
  }
  const auto photos = list_mega_folder(kV1.token(), handle(kV1, "/Cloud Drive/Photos"), quick());
  ASSERT_TRUE(photos);
  EXPECT_EQ(names(*photos), (std::vector<std::string>{"Trip", "beach copy.jpg", "beach.jpg", "sunset.jpg"}));
  for (const auto& item : *photos) {
    EXPECT_EQ(item.mime_type, "");
    EXPECT_FALSE(item.item_count);
    if (item.name == "Trip") {
      EXPECT_TRUE(item.is_folder);
      EXPECT_EQ(item.size_bytes, 0u);
      EXPECT_EQ(item.modified, "2023-11-14");  // the folder's time stamp
    }
    if (item.name == "beach.jpg") {
      EXPECT_FALSE(item.is_folder);
      EXPECT_EQ(item.size_bytes, 204800u);
      EXPECT_EQ(item.modified, "2024-01-01");  // the file's own time
      EXPECT_EQ(item.id, handle(kV1, "/Cloud Drive/Photos/beach.jpg"));
    }
  }
  EXPECT_TRUE(list_mega_folder(kV1.token(), "no such folder", quick())->empty());

  const auto colon = list_mega_folder(kColon.token(), std::nullopt, quick());
  ASSERT_TRUE(colon) << colon.error().text;
  EXPECT_EQ(names(*colon), (std::vector<std::string>{"Sub", "a.txt", "b.txt"}));
}

TEST_F(MegaServiceTest, FastAndDeepScansFindThePlantedGroups) {
  const auto fast = scan(kV1, {}, "fast");
  ASSERT_TRUE(fast.outcome) << fast.outcome.error().text;
  EXPECT_EQ(final_paths(*fast.events),
            (std::map<std::string, std::vector<std::string>>{
                {"beach.jpg::204800", {"/Photos/Trip/beach.jpg", "/Photos/beach.jpg"}}}));
  const auto statuses = fast.events->statuses();
  EXPECT_EQ(statuses.front(), "Connecting to Mega...");
  EXPECT_EQ(statuses.back(), "Scan completed.");
  const auto last = fast.events->progress().back();
  EXPECT_EQ(last.at("scanned_files"), 11);  // the rubbish bin's file is not walked
  EXPECT_EQ(last.at("scanned_folders"), 5);  // the drive, Photos, Trip, Deeper, Docs

  FakeMegaService::control({{"clear_requests", true}});
  const auto deep = scan(kV1, {R"({"id":"root","is_folder":true})"}, "deep");
  ASSERT_TRUE(deep.outcome) << deep.outcome.error().text;
  const auto groups = final_paths(*deep.events);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups.at(kEmptyDigest), (std::vector<std::string>{"/Docs/empty-1.txt", "/Docs/empty-2.txt"}));
  std::set<std::vector<std::string>> contents;
  for (const auto& [key, paths] : groups) {
    if (key != kEmptyDigest) contents.insert(paths);
    EXPECT_EQ(key.size(), 64u) << key;  // the bare digest
  }
  EXPECT_EQ(contents, (std::set<std::vector<std::string>>{
                          {"/Photos/Trip/beach.jpg", "/Photos/beach copy.jpg", "/Photos/beach.jpg"},
                          {"/big-1.bin", "/big-2.bin"}}));  // 3 MiB files whose first MiB agrees
  // Only files whose size another file shares are downloaded: not top.txt, notes.txt or note.txt.
  EXPECT_EQ(download_requests(), 8u);
  const auto deep_statuses = deep.events->statuses();
  EXPECT_EQ(std::ranges::count(deep_statuses, "Hashing 4 files of size 200.00 KB..."), 1);
  // Only the 3 MiB files rest on a fingerprint of their first MiB.
  for (const auto& g : deep.events->groups()) {
    const bool big = std::ranges::count(g.paths, "/big-1.bin") == 1;
    EXPECT_EQ(g.partial_match, big ? "first_1m" : "") << g.hash;
  }
  for (const auto& g : fast.events->groups()) EXPECT_EQ(g.partial_match, "") << g.hash;

  // A selected folder and a file inside it: walked and keyed once; the folder's name starts no path.
  const std::string trip = handle(kV1, "/Cloud Drive/Photos/Trip");
  const std::string beach = handle(kV1, "/Cloud Drive/Photos/beach.jpg");
  const auto part = scan(kV1, {trip + "::Trip", json{{"id", beach}}.dump(), "  ", "[1]"}, "fast");
  ASSERT_TRUE(part.outcome);
  EXPECT_EQ(final_paths(*part.events),
            (std::map<std::string, std::vector<std::string>>{
                {"beach.jpg::204800", {"/Photos/Trip/beach.jpg", "/Photos/beach.jpg"}}}));
  EXPECT_EQ(part.events->progress().back().at("scanned_files"), 3);

  // A password holding "::" logs in for the scan too; the three equal texts group by content only.
  const auto colon = scan(kColon, {}, "deep");
  ASSERT_TRUE(colon.outcome) << colon.outcome.error().text;
  EXPECT_EQ(final_paths(*colon.events).begin()->second,
            (std::vector<std::string>{"/Sub/c.txt", "/a.txt", "/b.txt"}));
}

TEST_F(MegaServiceTest, BandwidthLimitFallsBackToFastKeysWithoutFurtherDownloads) {
  FakeMegaService::control({{"bandwidth", "exceeded"}, {"email", kV1.email}, {"clear_requests", true}});
  const auto run = scan(kV1, {}, "deep");
  FakeMegaService::control({{"bandwidth", "ok"}});
  ASSERT_TRUE(run.outcome) << run.outcome.error().text;
  const auto statuses = run.events->statuses();
  EXPECT_EQ(std::ranges::count(statuses, "Mega Bandwidth limit reached! Falling back to Fast Scan..."), 1);
  EXPECT_EQ(statuses.back(), "Scan completed.");
  // The empty files need no content; the first 200 KB file meets the 509 and nothing is asked for after.
  EXPECT_EQ(download_requests(), 3u);
  const auto groups = final_paths(*run.events);
  EXPECT_EQ(groups.at(kEmptyDigest).size(), 2u);
  EXPECT_EQ(groups.at("beach.jpg::204800"), (std::vector<std::string>{"/Photos/Trip/beach.jpg", "/Photos/beach.jpg"}));
  int warned = 0;
  for (const auto& entry : logger::get_logs()) {
    if (entry.action != "Mega Partial Hash Failed") continue;
    ++warned;
    EXPECT_NE(entry.details.find("509"), std::string::npos) << entry.details;
    EXPECT_TRUE(contains_no_secret(entry.details, {kV1.password, "/dl/", "userstorage"}));
  }
  EXPECT_EQ(warned, 1);
}

// The fake refuses with 509 any download that would go past the quota set here, so a scan that fetched
// more than the first MiB of a 20 MiB candidate could not succeed.
TEST_F(MegaServiceTest, DeepScanOfLargeFilesReadsOnlyTheirFirstMiB) {
  FakeMegaService::control({{"transfer_quota", 3 * kPerCandidate}, {"email", kLarge.email}});
  const std::size_t logged = logger::get_logs().size();
  const auto run = scan(kLarge, {}, "deep");
  const auto transfers = FakeMegaService::transfers(kLarge.email);
  FakeMegaService::control({{"transfer_quota", nullptr}, {"email", kLarge.email}});
  ASSERT_TRUE(run.outcome) << run.outcome.error().text;
  EXPECT_EQ(run.events->last_status(), "Scan completed.");
  for (std::size_t i = logged; i < logger::get_logs().size(); ++i) {
    EXPECT_NE(logger::get_logs()[i].action, "Mega Partial Hash Failed") << logger::get_logs()[i].details;
  }

  const auto tree = fake_tree(kLarge);
  ASSERT_EQ(transfers.at("downloads").size(), 3u) << transfers.dump();
  for (const auto& d : transfers.at("downloads")) {
    SCOPED_TRACE(d.dump());
    EXPECT_EQ(tree.at(d.at("path").get<std::string>()).at("size"), 20u << 20);
    EXPECT_EQ(d.at("status"), 200);
    EXPECT_LE(d.at("bytes").get<std::uint64_t>(), kPerCandidate);
  }
  EXPECT_LE(transfers.at("used").get<std::uint64_t>(), 3 * kPerCandidate);

  // The two files whose first MiB agrees group by it; the third differs there.
  const auto groups = run.events->groups();
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(final_paths(*run.events), (std::map<std::string, std::vector<std::string>>{
                                          {groups.back().hash, {"/Copies/clip.mp4", "/clip.mp4"}}}));
  EXPECT_EQ(groups.back().partial_match, "first_1m");
  // The key is the SHA-256 of the first MiB of the content, as a verified download of the whole file gives
  // it.
  auto session = open_session(kLarge.email, kLarge.password, quick());
  ASSERT_TRUE(session) << session.error().text;
  std::string head;
  const auto* clip = session->tree.find(tree.at("/Cloud Drive/clip.mp4").at("handle").get<std::string>());
  ASSERT_NE(clip, nullptr);
  ASSERT_TRUE(session->client.download(*clip, [&](std::string_view bytes) {
    head.append(bytes.substr(0, std::min<std::size_t>(bytes.size(), kHashLimit - head.size())));
  }));
  EXPECT_EQ(groups.back().hash, digest::sha256_hex(head).value());
}

// The quota runs out after the first candidate: the second meets the 509, the scan falls back to name and
// size for it and the rest, and asks for no further content.
TEST_F(MegaServiceTest, TransferQuotaSpentDuringADeepScanFallsBackToFastKeys) {
  FakeMegaService::control(
      {{"transfer_quota", kPerCandidate}, {"email", kLarge.email}, {"clear_requests", true}});
  const std::size_t logged = logger::get_logs().size();
  const auto run = scan(kLarge, {}, "deep");
  const auto transfers = FakeMegaService::transfers(kLarge.email);
  FakeMegaService::control({{"transfer_quota", nullptr}, {"email", kLarge.email}});
  ASSERT_TRUE(run.outcome) << run.outcome.error().text;
  const auto statuses = run.events->statuses();
  EXPECT_EQ(std::ranges::count(statuses, "Mega Bandwidth limit reached! Falling back to Fast Scan..."), 1);
  EXPECT_EQ(statuses.back(), "Scan completed.");
  EXPECT_EQ(run.events->progress().back().at("failed_files"), 1);

  EXPECT_EQ(download_requests(), 2u);
  const auto& downloads = transfers.at("downloads");
  ASSERT_EQ(downloads.size(), 2u) << transfers.dump();
  EXPECT_EQ(downloads[0].at("status"), 200);
  EXPECT_EQ(downloads[1].at("status"), 509);
  EXPECT_EQ(downloads[1].at("bytes"), 0);
  EXPECT_LE(transfers.at("used").get<std::uint64_t>(), kPerCandidate);

  std::vector<std::string> warnings;
  const auto logs = logger::get_logs();
  for (std::size_t i = logged; i < logs.size(); ++i) {
    if (logs[i].action == "Mega Partial Hash Failed") warnings.push_back(logs[i].details);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("Failed to hash ")) << warnings[0];
  EXPECT_TRUE(
      warnings[0].ends_with(": MEGA bandwidth limit reached (HTTP 509): the transfer quota is used up"))
      << warnings[0];
  // Only the first candidate has a digest, so no group stands on content.
  for (const auto& g : run.events->groups()) EXPECT_NE(g.hash.find("::"), std::string::npos) << g.hash;
}

// Up to 1 MiB the whole file is read and its MAC checked; of a larger file only the first MiB, which the
// MAC (over the whole content) cannot vouch for. Either way the fake counts no more than the first MiB.
TEST_F(MegaServiceTest, PartialHashVerifiesWholeSmallFilesAndReadsTheHeadOfLargerOnes) {
  auto session = open_session(kV2.email, kV2.password, quick());
  ASSERT_TRUE(session) << session.error().text;
  const auto tree = fake_tree(kV2);
  const auto node = [&](const std::string& name) -> const qd::mega::Node& {
    const auto* found =
        session->tree.find(tree.at("/Cloud Drive/Faults/" + name).at("handle").get<std::string>());
    if (!found) throw std::runtime_error("no node " + name);
    return *found;
  };
  std::string whole;
  ASSERT_TRUE(
      session->client.download(node("mib.bin"), [&](std::string_view bytes) { whole.append(bytes); }));
  const std::string mib = digest::sha256_hex(whole).value();
  const std::string mac_mismatch = "MEGA file failed its integrity check (MAC mismatch)";

  struct Case {
    std::string name;
    std::string outcome;  // the digest, or the error text
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {"mib.bin", mib, kHashLimit},
      {"mib-tampered.bin", mac_mismatch, kHashLimit},  // exactly 1 MiB: read whole, so checked
      {"mib-and-one-tampered.bin", mib, kHashLimit},   // one byte more: its first MiB only, unchecked
      {"tampered.bin", mac_mismatch, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMegaService::control({{"transfer_quota", nullptr}, {"email", kV2.email}});  // counts from zero
    const auto digest = partial_content_hash(session->client, node(c.name));
    EXPECT_EQ(digest ? *digest : digest.error().text, c.outcome);
    EXPECT_EQ(FakeMegaService::transfers(kV2.email).at("used"), c.bytes);
  }
}

// A cancel during the bucket phase: the download under way is the last, no group follows the cancel and
// the scan ends "Scan cancelled."; one during the log-in ends it there.
TEST_F(MegaServiceTest, CancelStopsTheHashingAndSendsNoGroupAfterIt) {
  std::size_t passes = 0;
  auto throttle = [&] {
    if (++passes == 3) scan_cancel_flag() = true;  // the third download is stopped in its throttle pass
    return !scan_cancel_flag().load();
  };
  FakeMegaService::control({{"clear_requests", true}});
  const auto run = scan(kV1, {}, "deep", throttle);
  scan_cancel_flag() = false;
  ASSERT_TRUE(run.outcome) << run.outcome.error().text;
  EXPECT_EQ(run.events->last_status(), "Scan cancelled.");
  EXPECT_EQ(download_requests(), 2u);  // the two empty files, the smallest bucket
  // Their group came before the cancel; the 200 KB bucket under way sends none, nor does a closing pass.
  const auto groups = final_paths(*run.events);
  EXPECT_EQ(groups.size(), 1u);
  EXPECT_TRUE(groups.contains(kEmptyDigest));

  scan_cancel_flag() = true;  // already set when the log-in starts
  const auto at_login = scan(kV1, {}, "deep");
  scan_cancel_flag() = false;
  ASSERT_TRUE(at_login.outcome) << at_login.outcome.error().text;
  EXPECT_EQ(at_login.events->statuses(), (std::vector<std::string>{"Connecting to Mega...", "Scan cancelled."}));
  EXPECT_TRUE(at_login.events->groups().empty());
}

TEST_F(MegaServiceTest, CutOffDownloadsKeepTheirFastKeysAndNeverMatchByAPrefix) {
  // Both files agree in their first 100000 bytes, then differ; the content host closes there.
  const std::size_t logged_before = logger::get_logs().size();  // other tests' entries stay out of the count
  const auto run = scan(kCut, {}, "deep");
  ASSERT_TRUE(run.outcome) << run.outcome.error().text;
  EXPECT_TRUE(run.events->groups().empty());
  int warned = 0;
  const auto logs = logger::get_logs();
  for (const auto& entry : std::span(logs).subspan(logged_before)) {
    if (entry.action == "Mega Partial Hash Failed") {
      ++warned;
      EXPECT_NE(entry.details.find("ended early"), std::string::npos) << entry.details;
    }
  }
  EXPECT_EQ(warned, 2);
  // A failure that names no limit only warns: the second file was still downloaded.
  EXPECT_EQ(std::ranges::count(run.events->statuses(), "Mega Bandwidth limit reached! Falling back to Fast Scan..."), 0);
}

TEST_F(MegaServiceTest, DeletesFilesIntoTheRubbishBinAndRefusesOtherNodes) {
  const auto before = fake_tree(kV2);
  const std::string bin = before.at("/Rubbish Bin").at("handle");
  const std::string copy = before.at("/Cloud Drive/Music/song (1).mp3").at("handle");
  const std::string readme = before.at("/Cloud Drive/readme.txt").at("handle");
  std::vector<std::string> told;
  const auto tell = [&](const std::string& id) { told.push_back(id); };
  const auto deleted = delete_mega_items(kV2.token(), {copy, "AAAAAAAA", readme}, quick(), tell);
  ASSERT_TRUE(deleted) << deleted.error().text;
  EXPECT_EQ(*deleted, 2u);  // the unknown id is skipped with a warning
  EXPECT_EQ(told, (std::vector<std::string>{copy, readme}));
  const auto after = fake_tree(kV2);
  EXPECT_TRUE(after.contains("/Rubbish Bin/song (1).mp3"));
  EXPECT_TRUE(after.contains("/Rubbish Bin/readme.txt"));
  bool warned = false;
  for (const auto& entry : logger::get_logs()) warned |= entry.details == "Node not found: AAAAAAAA";
  EXPECT_TRUE(warned);

  // Folders and the special nodes are refused; what came before stays deleted and is counted.
  const std::string song = after.at("/Cloud Drive/Music/song.mp3").at("handle");
  for (const std::string path : {"/Cloud Drive/Music", "/Cloud Drive", "/Inbox", "/Rubbish Bin"}) {
    const std::string id = after.at(path).at("handle");
    const auto refused = delete_mega_items(kV2.token(), {id}, quick());
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().text, "Mega delete refused: " + id + " is not a file (0 of 1 items were deleted.)");
  }
  told.clear();
  const auto mixed =
      delete_mega_items(kV2.token(), {song, after.at("/Cloud Drive/Faults").at("handle")}, quick(), tell);
  ASSERT_FALSE(mixed);
  EXPECT_TRUE(mixed.error().text.ends_with("(1 of 2 items were deleted.)")) << mixed.error().text;
  EXPECT_EQ(told, std::vector<std::string>{song});
  const auto last = fake_tree(kV2);
  EXPECT_TRUE(last.contains("/Cloud Drive/Faults/tampered.bin"));
  EXPECT_TRUE(last.contains("/Rubbish Bin/song.mp3"));

  // Without a rubbish bin the file is deleted for good.
  const std::string gone = handle(kNoRubbish, "/Cloud Drive/gone.txt");
  EXPECT_EQ(delete_mega_items(kNoRubbish.token(), {gone}, quick()).value(), 1u);
  EXPECT_FALSE(fake_tree(kNoRubbish).contains("/Cloud Drive/gone.txt"));

  // A password holding "::" deletes as well.
  const std::string a = handle(kColon, "/Cloud Drive/a.txt");
  EXPECT_EQ(delete_mega_items(kColon.token(), {a}, quick()).value(), 1u);
  EXPECT_TRUE(fake_tree(kColon).contains("/Rubbish Bin/a.txt"));
}

// Dates before the year 1000 keep four digits, in the browse listing as in the scan's files.
TEST(MegaDates, HaveFourDigitYears) {
  using namespace std::chrono;
  const std::pair<sys_seconds, std::string> cases[] = {
      {sys_days{year{880} / 8 / 25}, "0880-08-25"},
      {sys_days{year{999} / 12 / 31} + hours{23} + minutes{59} + seconds{59}, "0999-12-31"},
      {sys_days{year{1000} / 1 / 1}, "1000-01-01"},
      {sys_days{year{1970} / 1 / 1}, "1970-01-01"},
  };
  std::vector<qd::mega::Node> nodes(1);
  nodes[0].handle = "drive";
  nodes[0].kind = qd::mega::NodeKind::root;
  for (const auto& [at, text] : cases) {
    EXPECT_EQ(utc_date(at.time_since_epoch().count()), text);
    auto& file = nodes.emplace_back();
    file.handle = file.name = text;
    file.kind = qd::mega::NodeKind::file;
    file.parent = "drive";
    file.modified = at.time_since_epoch().count();
  }
  EXPECT_EQ(utc_date(std::nullopt), "");
  for (const auto& item : list_tree_folder(qd::mega::NodeTree(std::move(nodes)), std::nullopt)) {
    EXPECT_EQ(item.modified, item.name);
  }
}

}  // namespace
}  // namespace qd::scanner
