// Deletions on the real peers (skipped when they are not running): Nextcloud on apache mod_dav, s3rver,
// azurite, pure-ftpd and sshd. Exactly the named files go, every other file stays; the tree is listed
// before and after.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/s3/client.h"
#include "platform/s3/s3_peer_test_support.h"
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
  const passwd* user = ::getpwnam("www-data");
  if (!user) return false;
  if (::chown(dir.c_str(), user->pw_uid, user->pw_gid) != 0) return false;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (::chown(entry.path().c_str(), user->pw_uid, user->pw_gid) != 0) return false;
  }
  return true;
}

class NextcloudDeletion : public services::nextcloud::testing::DavPeerTest {
 protected:
  void SetUp() override {
    DavPeerTest::SetUp();
    if (IsSkipped()) return;
    for (const char* file : {"A/report.txt", "A/Sub/deep.txt", "B/report.txt", "B/copy of report.txt",
                             "C/x y%.txt", "C/\xc3\xbc+#.txt", "C/keep.txt"}) {
      tree->write(file, "same content");
    }
    if (!give_to_web_server(disk())) GTEST_SKIP() << "the tree cannot be handed to www-data (run as root)";
  }
  fs::path disk() const { return peer->disk_root / tree->name(); }
  // Every file of the tree, by its path below the tree.
  std::set<std::string> files() const {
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
  static std::set<std::string> without(std::set<std::string> all, const std::vector<std::string>& gone) {
    for (const auto& g : gone) all.erase(g);
    return all;
  }
};

TEST_F(NextcloudDeletion, DeletesOneFileAndLeavesTheRest) {
  const auto before = files();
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

TEST_F(NextcloudDeletion, AFileAlreadyGoneStopsTheRunAndSaysWhatWasDeleted) {
  const auto before = files();
  auto result = remove({id("A/report.txt"), id("A/missing.txt"), id("C/keep.txt")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Nextcloud delete error: HTTP 404 Not Found for " + id("A/missing.txt") +
                                     " (1 of 3 items were deleted.)");
  EXPECT_EQ(files(), without(before, {"A/report.txt"}));
}

TEST_F(NextcloudDeletion, AFolderIdIsRefusedAndTheFolderStays) {
  const auto before = files();
  for (const std::string& folder : {id("A/"), id("A/Sub/.."), std::string("/")}) {
    SCOPED_TRACE(folder);
    auto result = remove({folder});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.ends_with(" (0 of 1 items were deleted.)")) << result.error().text;
  }
  EXPECT_EQ(files(), before);
}

Result<std::uint64_t> delete_with_token(const std::string& provider, const std::string& token,
                                        std::vector<std::string> ids) {
  StorageData record;
  record.access_token = token;
  return delete_items_body(provider, record, std::move(ids));
}

// FTP and SFTP: files on disk below the served folder, the ids the listings give.
class FileServerDeletion : public services::server_testing::PeerTest {
 protected:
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
  std::string id(const std::string& relative) const { return id_prefix_ + tree_->name() + "/" + relative; }
  std::string token() const {
    return peer_.user + ":::" + peer_.password + ":::" + peer_.host + ":" + std::to_string(peer_.port);
  }
  void deletes_exactly_the_named_files() {
    const auto before = tree_->files_on_disk();
    const std::vector<std::string> gone{"a.txt", "c d.txt", "sub/a.txt", "sub/e.txt", "f.txt", "b.txt"};
    std::vector<std::string> ids;
    for (const auto& g : gone) ids.push_back(id(g));
    auto result = delete_with_token(provider_, token(), ids);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(*result, gone.size());
    EXPECT_EQ(tree_->files_on_disk(), (std::vector<std::string>{"sub/keep.txt"}));
    EXPECT_EQ(before.size(), 7u);

    auto again = delete_with_token(provider_, token(), {id("sub/keep.txt"), id("missing.txt")});
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().text.ends_with(" items were deleted.)")) << again.error().text;
  }

  std::string provider_, id_prefix_;
  test_support::TempDir data_;
};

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

std::set<std::string> bucket_keys(const s3::testing::S3Peer& peer, const std::string& bucket) {
  const s3::Client client(peer.config());
  std::set<std::string> keys;
  auto listed = client.list_objects_v2(bucket, std::nullopt);
  if (listed) {
    for (const auto& object : listed->objects) {
      if (object.key) keys.insert(*object.key);
    }
  }
  return keys;
}

TEST(S3Deletion, DeletesExactlyTheNamedKeys) {
  QD_REQUIRE_S3_PEER(peer, "QD_PEER_S3_ENDPOINT");
  s3::testing::TestBucket bucket(peer);
  ASSERT_TRUE(bucket.created());
  for (const char* key : {"a.txt", "dir/b c.txt", "dir/+\xc3\xbc.txt", "keep.txt", "dir/keep.txt"})
    ASSERT_TRUE(bucket.put(key, "x"));
  const auto before = bucket_keys(peer, bucket.name());
  ASSERT_EQ(before.size(), 5u);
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
  auto result = delete_with_token("Azure Blob Storage", peer.token(),
                                  {c + "a.txt", c + "dir/b c.txt", c + "dir/+\xc3\xbc.txt"});
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, 3u);
  EXPECT_EQ(blobs(), (std::set<std::string>{"dir/keep.txt", "keep.txt"}));
#endif
}

}  // namespace
}  // namespace qd::scanner
