// Deletions on a Nextcloud tree served by apache mod_dav (skipped when the peers are not running): exactly
// the named files go, every other file stays; the tree is listed on disk before and after.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "scanner/delete_items.h"
#include "services/nextcloud/dav_peer_test_support.h"

namespace qd::scanner {
namespace {

using services::nextcloud::testing::DavPeer;
using services::nextcloud::testing::DavTree;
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

class NextcloudDeletion : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = DavPeer::from_env();
    if (!peer) GTEST_SKIP() << "QD_PEER_DAV_URL/USER/PASS/ROOT are not set (scripts/peers)";
    tree.emplace(*peer);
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

  std::optional<DavPeer> peer;
  std::optional<DavTree> tree;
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

}  // namespace
}  // namespace qd::scanner
