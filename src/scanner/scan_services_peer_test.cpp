// Whole scans through the product's services on the real peers (skipped when they are not running):
// s3rver, azurite, pure-ftpd, sshd and apache mod_dav. Fast scans group by name and size; deep scans group
// by the service's hash (S3 ETags) or by the partial hash of ranged reads (Azure). FTP and SFTP have no
// ranged reads, so their deep scans group nothing rather than something wrong. Stop while a server is
// stopped closes every connection the scan has to it within a second.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ftp/test_peer.h"
#include "platform/s3/s3_peer_test_support.h"
#include "records/scan_cancel.h"
#include "scanner/peer_services_test_support.h"
#include "scanner/scan.h"
#include "scanner/scan_test_support.h"
#include "services/nextcloud/dav_peer_test_support.h"
#include "services/server_tree_test_support.h"

namespace qd::scanner {
namespace {

using testing::groups_of;
using testing::ScanEvents;
using testing::selected_folder;
using Groups = std::set<std::set<std::string>>;
using namespace std::chrono_literals;

const std::string kSame = "qd wire same text";
const std::string kOther = "qd wire diff text";  // the same size

struct ScanOutcome {
  std::map<std::string, std::vector<std::string>> groups;
  std::string last_status;
};

ScanOutcome scan(const std::string& provider, const std::string& token, std::vector<std::string> selection,
                 const std::string& mode) {
  auto app = std::make_shared<ScanEvents>();
  StorageData record;
  record.access_token = token;
  auto result = run_scan(app, provider, record, std::move(selection), mode);
  EXPECT_TRUE(result) << result.error().text;
  return {app->final_groups(), app->last_status()};
}

// FTP and SFTP: one tree of folders, the ids those servers give.
class FileServerScan : public services::server_testing::PeerTest {
 protected:
  explicit FileServerScan(std::string prefix) : PeerTest(std::move(prefix)) {}
  void SetUp() override {
    PeerTest::SetUp();
    if (IsSkipped()) return;
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);  // the SFTP host keys stay in the test's folder
    tree_->file("A/report.txt", kSame);
    tree_->file("B/report.txt", kOther);
    tree_->file("B/copy of report.txt", kSame);
    tree_->file("A/Sub/deep.txt", kSame);
    tree_->file("C/unique.bin", "a size of its own");
    tree_->own();
  }
  std::string token() const {
    return peer_.user + ":::" + peer_.password + ":::" + peer_.host + ":" + std::to_string(peer_.port);
  }
  std::set<std::string> all_ids() const {
    std::set<std::string> out;
    for (const auto& f : tree_->files_on_disk()) out.insert(id(f));
    return out;
  }
  virtual std::string id(const std::string& relative) const = 0;
  virtual std::string provider() const = 0;
  void fast_finds_and_deep_groups_nothing() {
    const std::string top = id("");
    const std::vector<std::string> selection{selected_folder(top.substr(0, top.size() - 1), tree_->name())};
    auto fast = scan(provider(), token(), selection, "fast");
    EXPECT_EQ(fast.last_status, "Scan completed.");
    EXPECT_EQ(groups_of(fast.groups, all_ids()), (Groups{{id("A/report.txt"), id("B/report.txt")}}));
    auto deep = scan(provider(), token(), selection, "deep");
    EXPECT_EQ(deep.last_status, "Scan completed.");
    EXPECT_TRUE(groups_of(deep.groups, all_ids()).empty());
  }

  test_support::TempDir data_;
};

class FtpScan : public FileServerScan {
 protected:
  FtpScan() : FileServerScan("QD_PEER_FTP_") {}
  std::string id(const std::string& relative) const override { return "/" + tree_->name() + "/" + relative; }
  std::string provider() const override { return "FTP"; }
};

class SftpScan : public FileServerScan {
 protected:
  SftpScan() : FileServerScan("QD_PEER_SFTP_") {}
  std::string id(const std::string& relative) const override { return "./" + tree_->name() + "/" + relative; }
  std::string provider() const override { return "SFTP"; }
};

TEST_F(FtpScan, FastScanFindsThePlantedDuplicatesDeepScanGroupsNothing) { fast_finds_and_deep_groups_nothing(); }
TEST_F(SftpScan, FastScanFindsThePlantedDuplicatesDeepScanGroupsNothing) { fast_finds_and_deep_groups_nothing(); }

// Stop Scan while the server is stopped (SIGSTOP) and a listing waits for it: the scan ends at once, not
// after the 30 s reply time-out, with "Scan cancelled." and no group.
TEST_F(SftpScan, StopEndsTheScanWhileTheServerIsStopped) {
  const auto server = net::testing::read_pid_file(peer_.root.parent_path() / "pid");
  ASSERT_TRUE(server) << "the SFTP peer's pid file";
  const std::string top = id("");
  const std::vector<std::string> selection{selected_folder(top.substr(0, top.size() - 1), tree_->name())};
  auto app = std::make_shared<ScanEvents>();
  StorageData record;
  record.access_token = token();
  Result<void> result = fail("not run");
  {
    net::testing::StoppedProcessTree stopped(*server);
    ASSERT_TRUE(net::testing::returns_after_cancel(
        scan_cancel_flag(), [&] { result = run_scan(app, provider(), record, selection, "fast"); }, 3s));
  }
  scan_cancel_flag() = false;
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(app->last_status(), "Scan cancelled.");
  EXPECT_TRUE(app->groups().empty());
}

TEST(S3Scan, TwoBucketsByNameAndSizeAndByETag) {
  QD_REQUIRE_S3_PEER(peer, "QD_PEER_S3_ENDPOINT");
  s3::testing::TestBucket one(peer), two(peer);
  ASSERT_TRUE(one.created() && two.created());
  ASSERT_TRUE(one.put("qd-report.txt", kSame) && one.put("copy.txt", kSame) && one.put("Sub/deep one.txt", kSame));
  ASSERT_TRUE(two.put("qd-report.txt", kOther) && two.put("unique.bin", "a size of its own"));
  const std::vector<std::string> selection{selected_folder("bucket:" + one.name(), one.name()),
                                           selected_folder("bucket:" + two.name(), two.name())};
  auto in = [](const s3::testing::TestBucket& b, const std::string& key) { return b.name() + ":::" + key; };
  const std::set<std::string> mine{in(one, "qd-report.txt"), in(one, "copy.txt"), in(one, "Sub/deep one.txt"),
                                   in(two, "qd-report.txt"), in(two, "unique.bin")};

  auto fast = scan("Amazon S3", peer.token(), selection, "fast");
  EXPECT_EQ(fast.last_status, "Scan completed.");
  EXPECT_EQ(groups_of(fast.groups, mine), (Groups{{in(one, "qd-report.txt"), in(two, "qd-report.txt")}}));
  auto deep = scan("Amazon S3", peer.token(), selection, "deep");
  EXPECT_EQ(deep.last_status, "Scan completed.");
  EXPECT_EQ(groups_of(deep.groups, mine),
            (Groups{{in(one, "qd-report.txt"), in(one, "copy.txt"), in(one, "Sub/deep one.txt")}}));
}

TEST(AzureScan, TheAccountByNameAndSizeAndByRangedReads) {
  QD_REQUIRE_AZURITE(peer);
#ifndef QD_TEST_SEAMS
  GTEST_SKIP() << "needs a test build (-DQD_TEST_SEAMS=ON) to reach the service's address on loopback";
#else
  testing::AzureRelay relay(peer);
  azure::testing::TestContainer one(peer), two(peer);
  ASSERT_TRUE(one.created() && two.created());
  std::string big(2 * 1048576 + 5, 'b');
  big[1048576] = 'm';  // the middle is never read: the two ends decide
  ASSERT_TRUE(one.put("qd-report.txt", kSame) && one.put("copy.txt", kSame) && one.put("Sub/deep one.txt", kSame));
  ASSERT_TRUE(one.put("big one.bin", big));
  big[1048576] = 'n';
  ASSERT_TRUE(two.put("qd-report.txt", kOther) && two.put("big two.bin", big));
  const std::vector<std::string> selection{selected_folder(one.name(), one.name()),
                                           selected_folder(two.name(), two.name())};
  auto in = [](const azure::testing::TestContainer& c, const std::string& blob) { return c.name() + "|||" + blob; };
  const std::set<std::string> mine{in(one, "qd-report.txt"), in(one, "copy.txt"), in(one, "Sub/deep one.txt"),
                                   in(one, "big one.bin"), in(two, "qd-report.txt"), in(two, "big two.bin")};

  auto fast = scan("Azure Blob Storage", peer.token(), selection, "fast");
  EXPECT_EQ(fast.last_status, "Scan completed.");
  EXPECT_EQ(groups_of(fast.groups, mine), (Groups{{in(one, "qd-report.txt"), in(two, "qd-report.txt")}}));
  auto deep = scan("Azure Blob Storage", peer.token(), selection, "deep");
  EXPECT_EQ(deep.last_status, "Scan completed.");
  EXPECT_EQ(groups_of(deep.groups, mine),
            (Groups{{in(one, "qd-report.txt"), in(one, "copy.txt"), in(one, "Sub/deep one.txt")},
                    {in(one, "big one.bin"), in(two, "big two.bin")}}));
#endif
}

// Where a stop test freezes the server: in the scan's first listing, or in its first hash (the listings
// done), so that the request then in flight waits for a server that never answers.
enum class FreezeAt { listing, hash };

struct StopOutcome {
  testing::StopSeen seen;
  Result<void> result = fail("not run");
  std::string last_status;
};

// A scan with the product's services, stopped while the server listening on `server_port` is frozen
// (at `at`), its sockets counted to `client_port` (where the product's requests arrive).
StopOutcome scan_stopped_while_frozen(std::uint16_t server_port, std::uint16_t client_port, FreezeAt at,
                                      const std::string& provider, const std::string& token,
                                      std::vector<std::string> selection, const std::string& mode) {
  // Shared with the scan's tasks, which the scan may leave running when it stops waiting for them.
  auto freezer = std::make_shared<testing::PeerFreezer>(server_port);
  ScanSteps services = default_scan_steps();
  if (at == FreezeAt::listing) {
    services.list_folder = [freezer, list = services.list_folder](auto token_text, auto key, auto id,
                                                                  auto label) {
      freezer->freeze();
      return list(token_text, key, id, label);
    };
  } else {
    services.partial_hash = [freezer, hash = services.partial_hash](const ScanFile& file, auto key,
                                                                    auto token_text) {
      freezer->freeze();
      return hash(file, key, token_text);
    };
  }
  auto app = std::make_shared<ScanEvents>();
  StorageData record;
  record.access_token = token;
  StopOutcome out;
  out.seen = testing::stop_while_frozen(*freezer, client_port, [&] {
    out.result = run_scan(services, app, provider, record, std::move(selection), mode);
  });
  out.last_status = app->last_status();
  return out;
}

void expect_cut_off(const StopOutcome& out) {
  EXPECT_TRUE(out.seen.reached) << "the scan never waited on the frozen server";
  EXPECT_TRUE(out.seen.closed) << "a connection to the stopped server was still open 1 s after Stop";
  ASSERT_TRUE(out.result) << out.result.error().text;
  EXPECT_EQ(out.last_status, "Scan cancelled.");
}

class NextcloudStop : public services::nextcloud::testing::DavPeerTest {};

TEST_F(NextcloudStop, StopClosesTheListingsAndRangedReadsWhileTheServerIsStopped) {
  tree->write("A/one.txt", kSame);
  tree->write("A/two.txt", kOther);  // the same size: a bucket to hash
  const std::uint16_t port = testing::port_of(peer->account.server_url);
  for (auto [at, mode] : {std::pair{FreezeAt::listing, "fast"}, std::pair{FreezeAt::hash, "deep"}}) {
    SCOPED_TRACE(mode);
    expect_cut_off(scan_stopped_while_frozen(port, port, at, "Nextcloud", peer->token(),
                                             {selected_folder(tree->id(), tree->name())}, mode));
  }
}

TEST(S3Stop, StopClosesTheBucketListingWhileTheServerIsStopped) {
  QD_REQUIRE_S3_PEER(peer, "QD_PEER_S3_ENDPOINT");
  s3::testing::TestBucket bucket(peer);
  ASSERT_TRUE(bucket.created() && bucket.put("qd-report.txt", kSame));
  const std::uint16_t port = testing::port_of(peer.endpoint);
  expect_cut_off(scan_stopped_while_frozen(port, port, FreezeAt::listing, "Amazon S3", peer.token(),
                                           {selected_folder("bucket:" + bucket.name(), bucket.name())},
                                           "fast"));
}

TEST(AzureStop, StopClosesTheAccountListingAndRangedReadsWhileTheServerIsStopped) {
  QD_REQUIRE_AZURITE(peer);
#ifndef QD_TEST_SEAMS
  GTEST_SKIP() << "needs a test build (-DQD_TEST_SEAMS=ON) to reach the service's address on loopback";
#else
  testing::AzureRelay relay(peer);
  azure::testing::TestContainer container(peer);
  ASSERT_TRUE(container.created() && container.put("one.txt", kSame) && container.put("two.txt", kOther));
  for (auto [at, mode] : {std::pair{FreezeAt::listing, "fast"}, std::pair{FreezeAt::hash, "deep"}}) {
    SCOPED_TRACE(mode);
    expect_cut_off(scan_stopped_while_frozen(testing::port_of(peer.endpoint), relay.port(), at,
                                             "Azure Blob Storage", peer.token(),
                                             {selected_folder(container.name(), container.name())}, mode));
  }
#endif
}

}  // namespace
}  // namespace qd::scanner
