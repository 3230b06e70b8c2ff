// Deletions on the real peers (skipped when they are not running): Nextcloud on apache mod_dav, s3rver,
// azurite, pure-ftpd and sshd. Exactly the named files go, every other file stays; the tree is listed
// before and after.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "logger/activity_log.h"
#include "platform/s3/client.h"
#include "platform/s3/s3_peer_test_support.h"
#include "platform/shell/testing/call_recorder.h"
#include "scanner/delete_items.h"
#include "scanner/peer_services_test_support.h"
#include "services/azure_blob/account.h"
#include "services/azure_blob/scan_listing.h"
#include "services/nextcloud/dav_peer_test_support.h"
#include "services/server_tree_test_support.h"

namespace qd::scanner {
namespace {

namespace fs = std::filesystem;

// Apache's workers run as www-data and can only remove what that user may write.
bool give_to_web_server(const fs::path& dir) {
  // Without a www-data account there is no one to hand the tree to, and the caller skips the test.
  const passwd* user = ::getpwnam("www-data");
  if (!user) return false;
  // The folder itself is changed here because recursive_directory_iterator yields only what lies
  // below it; changing owners needs root.
  if (::chown(dir.c_str(), user->pw_uid, user->pw_gid) != 0) return false;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (::chown(entry.path().c_str(), user->pw_uid, user->pw_gid) != 0) return false;
  }
  return true;
}

// Stands in front of the WebDAV peer on a loopback port of its own and hands every request on, until
// `allowed` DELETEs have gone through: at the next one it dies as a killed server does, with every
// connection cut and nothing listening. revive() listens again on the same port, and lets everything
// through. Requests must have no body (a DELETE has none).
class DyingRelay {
 public:
  // Port 0 lets the kernel pick a free port; listen_on records it in port_ so revive() can bind
  // the same one again.
  DyingRelay(int upstream_port, std::size_t allowed) : upstream_port_(upstream_port), allowed_(allowed) {
    listen_on(0);
  }
  ~DyingRelay() { bury(); }
  DyingRelay(const DyingRelay&) = delete;
  DyingRelay& operator=(const DyingRelay&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // bury() joins every thread and closes every descriptor before anything is reset, so no old pump
  // sees the new state. allowed_ at its maximum means the revived relay never dies again.
  void revive() {
    bury();
    std::lock_guard lock(mutex_);
    dead_ = false;
    allowed_ = std::numeric_limits<std::size_t>::max();
    listen_on(port_);
  }
  std::size_t deletes() const {
    std::lock_guard lock(mutex_);
    return deletes_;
  }

 private:
  void listen_on(int port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listen_fd_, 0);
    const int on = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listen_fd_, 16), 0);
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The acceptor loops until accept fails, which happens once die() shuts the listening socket
    // down.
    acceptor_ = std::thread([this, fd = listen_fd_] {
      for (int client; (client = ::accept(fd, nullptr, nullptr)) >= 0;) {
        // The lock spans the dead_ check and the registration of both descriptors, so die() cannot
        // run in between and miss a new connection.
        std::lock_guard lock(mutex_);
        const int upstream = connect_upstream();
        // A connection that arrives after the death, or that cannot reach the peer, is closed at
        // once, so the client sees a cut connection rather than a hang.
        if (dead_ || upstream < 0) {
          ::close(client);
          if (upstream >= 0) ::close(upstream);
          continue;
        }
        fds_.insert(fds_.end(), {client, upstream});
        // Two threads per connection: one hands requests on head by head and counts DELETEs, the
        // other copies replies back unchanged.
        pumps_.emplace_back([this, client, upstream] { hand_on_requests(client, upstream); });
        pumps_.emplace_back([client, upstream] { pump(upstream, client); });
      }
    });
  }
  // Returns a connected socket or -1, closing the socket when the connect fails.
  int connect_upstream() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(upstream_port_));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes a send to a shut connection return an error instead of raising SIGPIPE,
      // which would end the whole test process.
      const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  static void pump(int from, int to) {
    char buffer[16384];
    // Copies until end of stream or an error, then shuts the write side of `to` so the far end
    // sees end of stream too.
    for (ssize_t got; (got = ::recv(from, buffer, sizeof buffer, 0)) > 0;) {
      if (!send_all(to, {buffer, static_cast<std::size_t>(got)})) break;
    }
    ::shutdown(to, SHUT_WR);
  }
  // Client to server, one request head at a time, so the death comes before a DELETE reaches the peer.
  void hand_on_requests(int client, int upstream) {
    // pending carries bytes across reads, since one read may hold part of a head or several heads.
    std::string pending;
    char buffer[16384];
    for (ssize_t got; (got = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
      pending.append(buffer, static_cast<std::size_t>(got));
      // Without a body, the head up to and including "\r\n\r\n" is the whole request; end + 4
      // takes the terminator along.
      for (std::size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
        const std::string head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        if (head.starts_with("DELETE ")) {
          std::lock_guard lock(mutex_);
          // With allowed_ 7, DELETEs one to seven pass and raise deletes_ to 7; the eighth finds 7
          // >= 7 and kills the relay before a byte of it is sent.
          if (deletes_ >= allowed_) {
            die();
            // die() has already shut every descriptor, so nothing else needs closing here.
            return;
          }
          ++deletes_;
        }
        if (!send_all(upstream, head)) return;
      }
    }
    ::shutdown(upstream, SHUT_WR);
  }
  // Under the lock. Descriptors are only shut here; bury() closes them once nothing uses them.
  void die() {
    // Setting dead_ makes the acceptor refuse newcomers. Shutting the listening socket ends its
    // accept loop, and shutting each connection makes the pumps' recv return, so all threads wind
    // down.
    dead_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    for (const int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // The lock is released before joining, because the acceptor takes the same lock and would
  // deadlock otherwise.
  void bury() {
    {
      std::lock_guard lock(mutex_);
      die();
    }
    if (acceptor_.joinable()) acceptor_.join();
    // pumps_ is changed only by the acceptor, which has been joined above, so these joins race
    // with nothing.
    for (auto& pump : pumps_) pump.join();
    pumps_.clear();
    // Descriptors are closed only after every thread using them has ended, so no number is reused
    // under a running pump.
    for (const int fd : fds_) ::close(fd);
    fds_.clear();
    ::close(listen_fd_);
  }

  const int upstream_port_;
  mutable std::mutex mutex_;
  // How many DELETEs pass before the relay dies.
  std::size_t allowed_;
  std::size_t deletes_ = 0;
  bool dead_ = false;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> pumps_;
  // Every client and upstream descriptor so far, so die() can cut them and bury() can close them.
  std::vector<int> fds_;
};

class NextcloudDeletion : public services::nextcloud::testing::DavPeerTest {
 protected:
  // The tree holds a same-named file in two folders, a nested file, and names with blanks, "%",
  // "+" and "#".
  void SetUp() override {
    DavPeerTest::SetUp();
    if (IsSkipped()) return;
    for (const char* file : {"A/report.txt", "A/Sub/deep.txt", "B/report.txt", "B/copy of report.txt",
                             "C/x y%.txt", "C/\xc3\xbc+#.txt", "C/keep.txt"}) {
      tree->write(file, "same content");
    }
    // Apache's workers can delete only files they may write, so without root the test cannot run.
    if (!give_to_web_server(disk())) GTEST_SKIP() << "the tree cannot be handed to www-data (run as root)";
  }
  fs::path disk() const { return peer->disk_root / tree->name(); }
  // Every file of the tree, by its path below the tree.
  std::set<std::string> files() const {
    // Only regular files count, so a folder left empty does not show up as a difference.
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(disk())) {
      if (entry.is_regular_file()) out.insert(fs::relative(entry.path(), disk()).string());
    }
    return out;
  }
  std::string id(const std::string& relative) const { return tree->id() + relative; }
  Result<std::uint64_t> remove(std::vector<std::string> ids) {
    StorageData record;
    record.access_token = peer->token();
    return delete_items_body("Nextcloud", record, std::move(ids));
  }
  // Names in `gone` that are not in `all` are ignored.
  static std::set<std::string> without(std::set<std::string> all, const std::vector<std::string>& gone) {
    for (const auto& g : gone) all.erase(g);
    return all;
  }
};

TEST_F(NextcloudDeletion, DeletesOneFileAndLeavesTheRest) {
  const auto before = files();
  // Only B/report.txt may go; A/report.txt, with the same name, must stay.
  auto result = remove({id("B/report.txt")});
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, 1u);
  EXPECT_EQ(files(), without(before, {"B/report.txt"}));
}

TEST_F(NextcloudDeletion, DeletesFiveFilesWithBlanksAndSignsInTheirNames) {
  const auto before = files();
  const std::vector<std::string> gone{"A/Sub/deep.txt", "B/report.txt", "B/copy of report.txt", "C/x y%.txt",
                                      "C/\xc3\xbc+#.txt"};
  std::vector<std::string> ids;
  for (const auto& g : gone) ids.push_back(id(g));
  ids[0].erase(0, 1);  // an id without its leading "/" names the same file
  auto result = remove(ids);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, 5u);
  EXPECT_EQ(files(), without(before, gone));
}

// The expected text and tree show that the failure at the missing file ended the run: C/keep.txt,
// listed after it, stays on disk.
TEST_F(NextcloudDeletion, AFileAlreadyGoneStopsTheRunAndSaysWhatWasDeleted) {
  const auto before = files();
  auto result = remove({id("A/report.txt"), id("A/missing.txt"), id("C/keep.txt")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Nextcloud delete error: HTTP 404 Not Found for " + id("A/missing.txt") +
                                     " (1 of 3 items were deleted.)");
  EXPECT_EQ(files(), without(before, {"A/report.txt"}));
}

// The server dies after seven of twelve DELETEs: the failure says so and the page is told exactly those
// seven; once the server is back, removing the copies it was not told of deletes the other five.
TEST_F(NextcloudDeletion, AServerKilledMidRunTellsWhichWentAndRemoveAgainDeletesTheRest) {
  // Twelve new files in a folder of their own, written after SetUp and so handed to www-data again
  // below.
  std::vector<std::string> ids;
  for (int i = 1; i <= 12; ++i) {
    const std::string file = "K/copy " + std::to_string(i) + ".txt";
    tree->write(file, "same content");
    ids.push_back(id(file));
  }
  ASSERT_TRUE(give_to_web_server(disk()));
  const auto before = files();
  const std::string& server = peer->account.server_url;
  // The peer's port is the text after the last ':' of its URL; the relay passes seven DELETEs and
  // dies at the eighth.
  DyingRelay relay(std::stoi(server.substr(server.rfind(':') + 1)), 7);
  StorageData record;
  // The token's third part is the server address, so every request of this run goes through the
  // relay.
  record.access_token = peer->account.user + ":::" + peer->account.password + ":::" + relay.url();
  shell::testing::FakeApp app;
  // Only log entries added after this mark belong to this run.
  const auto logs_before = logger::get_logs().size();

  auto first = delete_items_body("Nextcloud", record, ids, &app);
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().text.starts_with("Nextcloud delete request failed: ")) << first.error().text;
  EXPECT_TRUE(first.error().text.ends_with(" (7 of 12 items were deleted.)")) << first.error().text;
  EXPECT_EQ(relay.deletes(), 7u);
  // The first seven ids in list order are the deleted ones, which is what the event must list.
  const std::vector<std::string> sent_first(ids.begin(), ids.begin() + 7);
  std::vector<std::string> gone;
  // Cutting the tree id off turns each id into the path files() reports.
  for (const auto& i : sent_first) gone.push_back(i.substr(tree->id().size()));
  EXPECT_EQ(files(), without(before, gone));

  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "items-deleted");
  const auto told = nlohmann::json::parse(app.events[0].second);
  EXPECT_EQ(told.at("provider"), "Nextcloud");
  EXPECT_EQ(told.at("items").get<std::vector<std::string>>(), sent_first);
  const auto logs = logger::get_logs();
  std::vector<logger::LogEntry> warnings;
  // Exactly one warning must come from this run: the "Delete Failed" entry carrying the error
  // text.
  for (auto e = logs.begin() + static_cast<std::ptrdiff_t>(logs_before); e != logs.end(); ++e)
    if (e->level == "WARN") warnings.push_back(*e);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].component, "Scanner");
  EXPECT_EQ(warnings[0].action, "Delete Failed");
  EXPECT_EQ(warnings[0].details, first.error().text);

  relay.revive();
  std::vector<std::string> rest;
  // The five ids the event did not name; deleting only those must finish the job.
  for (const auto& i : ids)
    if (std::find(sent_first.begin(), sent_first.end(), i) == sent_first.end()) rest.push_back(i);
  app.events.clear();
  auto again = delete_items_body("Nextcloud", record, rest, &app);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(*again, 5u);
  // A successful run sends no event.
  EXPECT_TRUE(app.events.empty());
  std::vector<std::string> all_gone;
  for (const auto& i : ids) all_gone.push_back(i.substr(tree->id().size()));
  EXPECT_EQ(files(), without(before, all_gone));
}

TEST_F(NextcloudDeletion, AFolderIdIsRefusedAndTheFolderStays) {
  const auto before = files();
  // A trailing "/", a path ending in "..", and the root: each must be refused with nothing
  // deleted, and the tree must not change.
  for (const std::string& folder : {id("A/"), id("A/Sub/.."), std::string("/")}) {
    SCOPED_TRACE(folder);
    auto result = remove({folder});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.ends_with(" (0 of 1 items were deleted.)")) << result.error().text;
  }
  EXPECT_EQ(files(), before);
}

// Runs the product's deletion with the given token and no page.
Result<std::uint64_t> delete_with_token(const std::string& provider, const std::string& token,
                                        std::vector<std::string> ids) {
  StorageData record;
  record.access_token = token;
  return delete_items_body(provider, record, std::move(ids));
}

// FTP and SFTP: files on disk below the served folder, the ids the listings give.
class FileServerDeletion : public services::server_testing::PeerTest {
 protected:
  // id_prefix_ is what the server's listings put before the tree name: "/" for FTP, "./" for SFTP.
  FileServerDeletion(std::string prefix, std::string provider, std::string id_prefix)
      : PeerTest(std::move(prefix)), provider_(std::move(provider)), id_prefix_(std::move(id_prefix)) {}
  void SetUp() override {
    PeerTest::SetUp();
    if (IsSkipped()) return;
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    for (const char* f : {"a.txt", "b.txt", "c d.txt", "sub/a.txt", "sub/keep.txt", "sub/e.txt", "f.txt"})
      tree_->file(f, std::string("content of ") + f);
    tree_->own();
  }
  // For FTP, "sub/a.txt" becomes "/" + tree name + "/sub/a.txt".
  std::string id(const std::string& relative) const { return id_prefix_ + tree_->name() + "/" + relative; }
  std::string token() const {
    // The token has the form user:::password:::host:port.
    return peer_.user + ":::" + peer_.password + ":::" + peer_.host + ":" + std::to_string(peer_.port);
  }
  void deletes_exactly_the_named_files() {
    const auto before = tree_->files_on_disk();
    // Six of the seven files go; sub/keep.txt must be the only one left.
    const std::vector<std::string> gone{"a.txt", "c d.txt", "sub/a.txt", "sub/e.txt", "f.txt", "b.txt"};
    std::vector<std::string> ids;
    for (const auto& g : gone) ids.push_back(id(g));
    auto result = delete_with_token(provider_, token(), ids);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(*result, gone.size());
    EXPECT_EQ(tree_->files_on_disk(), (std::vector<std::string>{"sub/keep.txt"}));
    EXPECT_EQ(before.size(), 7u);

    // Only the suffix is checked: the number deleted before the missing file's failure is not
    // fixed here.
    auto again = delete_with_token(provider_, token(), {id("sub/keep.txt"), id("missing.txt")});
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().text.ends_with(" items were deleted.)")) << again.error().text;
  }

  // Five at once, one missing file among twelve: the page is told exactly the files that went, those still
  // in flight at the failure included; removing the rest afterwards deletes them all.
  void a_failure_tells_exactly_what_went() {
    std::vector<std::string> ids;
    for (int i = 1; i <= 12; ++i) {
      const std::string name = "n" + std::to_string(i) + ".txt";
      tree_->file(name, "x");
      ids.push_back(id(name));
    }
    tree_->own();
    const std::string missing = id("missing.txt");
    // The missing file becomes the fourth of thirteen ids, so with several deletions at once some
    // of the files after it may already be under way when it fails.
    ids.insert(ids.begin() + 3, missing);
    shell::testing::FakeApp app;
    StorageData record;
    record.access_token = token();
    auto first = delete_items_body(provider_, record, ids, &app);
    ASSERT_FALSE(first);
    std::set<std::string> told;
    // No event is sent when nothing was deleted, so an empty event list means nothing was told.
    if (!app.events.empty()) {
      ASSERT_EQ(app.events.size(), 1u);
      const auto payload = nlohmann::json::parse(app.events[0].second);
      for (const auto& i : payload.at("items")) told.insert(i.get<std::string>());
    }
    EXPECT_TRUE(
        first.error().text.ends_with(" (" + std::to_string(told.size()) + " of 13 items were deleted.)"))
        << first.error().text;
    std::set<std::string> on_disk;
    for (const auto& f : tree_->files_on_disk()) on_disk.insert(id(f));
    for (const auto& i : ids) {
      if (i == missing) continue;
      // For each existing file, exactly one of "told" and "still on disk" must hold.
      EXPECT_NE(told.contains(i), on_disk.contains(i)) << i;  // told exactly when gone
    }

    std::vector<std::string> rest;
    for (const auto& i : ids)
      if (i != missing && !told.contains(i)) rest.push_back(i);
    auto again = delete_with_token(provider_, token(), rest);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(*again, rest.size());
    // With every n file gone, only the seven files from SetUp are left.
    EXPECT_EQ(tree_->files_on_disk(), (std::vector<std::string>{"a.txt", "b.txt", "c d.txt", "f.txt",
                                                                "sub/a.txt", "sub/e.txt", "sub/keep.txt"}));
  }

  std::string provider_, id_prefix_;
  test_support::TempDir data_;
};

// The FTP and SFTP fixtures differ only in their environment prefix, provider name and id prefix.
class FtpDeletion : public FileServerDeletion {
 protected:
  FtpDeletion() : FileServerDeletion("QD_PEER_FTP_", "FTP", "/") {}
};
class SftpDeletion : public FileServerDeletion {
 protected:
  SftpDeletion() : FileServerDeletion("QD_PEER_SFTP_", "SFTP", "./") {}
};

TEST_F(FtpDeletion, DeletesExactlyTheNamedFiles) { deletes_exactly_the_named_files(); }
TEST_F(SftpDeletion, DeletesExactlyTheNamedFiles) { deletes_exactly_the_named_files(); }
TEST_F(FtpDeletion, AFailureTellsExactlyWhatWent) {
  a_failure_tells_exactly_what_went();
}
TEST_F(SftpDeletion, AFailureTellsExactlyWhatWent) {
  a_failure_tells_exactly_what_went();
}

// A failed listing gives an empty set, which makes the following comparisons fail rather than
// throw.
std::set<std::string> bucket_keys(const s3::testing::S3Peer& peer, const std::string& bucket) {
  const s3::Client client(peer.config());
  std::set<std::string> keys;
  auto listed = client.list_objects_v2(bucket, std::nullopt);
  if (listed) {
    for (const auto& object : listed->objects) {
      // Objects listed without a key are skipped.
      if (object.key) keys.insert(*object.key);
    }
  }
  return keys;
}

TEST(S3Deletion, DeletesExactlyTheNamedKeys) {
  QD_REQUIRE_S3_PEER(peer, "QD_PEER_S3_ENDPOINT");
  s3::testing::TestBucket bucket(peer);
  ASSERT_TRUE(bucket.created());
  // Keys with a folder, a blank and a "+" test how the key is carried in the request.
  for (const char* key : {"a.txt", "dir/b c.txt", "dir/+\xc3\xbc.txt", "keep.txt", "dir/keep.txt"})
    ASSERT_TRUE(bucket.put(key, "x"));
  const auto before = bucket_keys(peer, bucket.name());
  ASSERT_EQ(before.size(), 5u);
  // S3 ids are bucket name, ":::", then key.
  auto result = delete_with_token("Amazon S3", peer.token(),
                                  {bucket.name() + ":::a.txt", bucket.name() + ":::dir/b c.txt",
                                   bucket.name() + ":::dir/+\xc3\xbc.txt"});
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, 3u);
  EXPECT_EQ(bucket_keys(peer, bucket.name()), (std::set<std::string>{"dir/keep.txt", "keep.txt"}));
}

TEST(AzureDeletion, DeletesExactlyTheNamedBlobs) {
  QD_REQUIRE_AZURITE(peer);
#ifndef QD_TEST_SEAMS
  GTEST_SKIP() << "needs a test build (-DQD_TEST_SEAMS=ON) to reach the service's address on loopback";
#else
  azure::testing::TestContainer container(peer);
  ASSERT_TRUE(container.created());
  for (const char* blob : {"a.txt", "dir/b c.txt", "dir/+\xc3\xbc.txt", "keep.txt", "dir/keep.txt"})
    ASSERT_TRUE(container.put(blob, "x"));
  // Lists every blob and keeps only those of this test's container, whose ids start with its name
  // and "|||".
  auto blobs = [&] {
    std::set<std::string> names;
    auto listed = services::azure_blob::list_azure_blobs(peer.token(), {peer.endpoint, {}, 10000});
    EXPECT_TRUE(listed) << listed.error().text;
    if (!listed) return names;
    for (const auto& f : *listed) {
      if (f.id.starts_with(container.name() + "|||")) names.insert(f.name);
    }
    return names;
  };
  ASSERT_EQ(blobs().size(), 5u);
  testing::AzureRelay relay(peer);
  const std::string c = container.name() + "|||";
  // Azure ids are container name, "|||", then blob name.
  auto result = delete_with_token("Azure Blob Storage", peer.token(),
                                  {c + "a.txt", c + "dir/b c.txt", c + "dir/+\xc3\xbc.txt"});
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, 3u);
  // Only the two blobs not named remain.
  EXPECT_EQ(blobs(), (std::set<std::string>{"dir/keep.txt", "keep.txt"}));
#endif
}

}  // namespace
}  // namespace qd::scanner
