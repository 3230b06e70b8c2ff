#include "services/ftp/delete.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ftp/blocking_task.h"
#include "platform/ftp/test_peer.h"
#include "platform/runtime/runtime.h"
#include "services/ftp/scan_listing.h"
#include "services/server_tree_test_support.h"
#include "test_support.h"

namespace qd::services::ftp {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class FtpDelete : public server_testing::PeerTest {
 protected:
  FtpDelete() : PeerTest("QD_PEER_FTP_") {}
  void SetUp() override {
    PeerTest::SetUp();
    if (IsSkipped()) return;
    for (int i = 0; i < 7; ++i) tree_->file("f" + std::to_string(i) + ".txt", "copy " + std::to_string(i));
    tree_->file("sub/keep.txt", "keep");
    tree_->own();
  }
  Result<void> remove(std::string_view path) const {
    return delete_ftp_item_blocking(peer_.host, peer_.port, peer_.user, peer_.password, path);
  }
  std::string id(std::string_view relative) const {
    return "/" + tree_->name() + "/" + std::string(relative);
  }
};

TEST_F(FtpDelete, RemovesExactlyTheNamedFileByTheIdTheListingGave) {
  auto listed =
      list_ftp_tree_blocking(peer_.host, peer_.port, peer_.user, peer_.password, "/" + tree_->name(), "T");
  ASSERT_TRUE(listed.has_value()) << listed.error().text;
  auto f3 = std::find_if(listed->begin(), listed->end(), [](const auto& f) { return f.name == "f3.txt"; });
  ASSERT_NE(f3, listed->end());
  auto removed = remove(f3->id);
  ASSERT_TRUE(removed.has_value()) << removed.error().text;
  EXPECT_THAT(tree_->files_on_disk(),
              ElementsAre("f0.txt", "f1.txt", "f2.txt", "f4.txt", "f5.txt", "f6.txt", "sub/keep.txt"));
}

TEST_F(FtpDelete, FiveAtOnceEachOnItsOwnBlockingTask) {
  auto results = runtime::map_bounded(5, 5, [&](std::size_t i) {
    const std::string path = id("f" + std::to_string(i) + ".txt");
    auto host = peer_.host, user = peer_.user, password = peer_.password;
    auto port = peer_.port;
    return net::run_blocking_task([=] { return delete_ftp_item_blocking(host, port, user, password, path); });
  });
  for (const auto& r : results) EXPECT_TRUE(r.has_value()) << r.error().text;
  EXPECT_THAT(tree_->files_on_disk(), ElementsAre("f5.txt", "f6.txt", "sub/keep.txt"));
}

TEST_F(FtpDelete, AFileAlreadyGoneFailsWithTheServersRefusal) {
  ASSERT_TRUE(remove(id("f0.txt")).has_value());
  auto again = remove(id("f0.txt"));
  ASSERT_FALSE(again.has_value());
  EXPECT_THAT(again.error().text, StartsWith("Invalid response: [550] "));
  EXPECT_THAT(again.error().text, ::testing::HasSubstr("f0.txt"));
  EXPECT_EQ(tree_->files_on_disk().size(), 7u);
}

TEST_F(FtpDelete, RootEntriesAreDeletedByTheirDoubleSlashId) {
  // A file straight in the served root, as the root listing names it.
  const std::string name = tree_->name() + ".txt";
  struct stat root_stat {};
  ASSERT_EQ(::stat(peer_.root.c_str(), &root_stat), 0);
  std::ofstream(peer_.root / name) << "root file";
  ASSERT_EQ(::lchown((peer_.root / name).c_str(), root_stat.st_uid, root_stat.st_gid), 0);
  auto removed = remove("//" + name);
  EXPECT_TRUE(removed.has_value()) << removed.error().text;
  EXPECT_FALSE(std::filesystem::exists(peer_.root / name));
}

TEST(FtpDeleteChecks, RefusedIdsNeverReachTheServer) {
  net::testing::ScriptedPeer server(
      {"220 ready\r\n", "<", "331 Password required\r\n", "<", "230 ok\r\n", "<", "250 Deleted\r\n"});
  const std::pair<std::string_view, const char*> cases[] = {
      {"", "Invalid FTP item ID: the path is empty"},
      {"/a.txt\r\nDELE /b.txt", "Invalid FTP item ID: the path contains a line break or a NUL character"},
      {"/a.txt\n", "Invalid FTP item ID: the path contains a line break or a NUL character"},
      {std::string_view("/a.txt\0.jpg", 11),
       "Invalid FTP item ID: the path contains a line break or a NUL character"},
  };
  for (const auto& [path, text] : cases) {
    auto refused = delete_ftp_item_blocking("127.0.0.1", server.port(), "bob", "pw", path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, text);
  }
  EXPECT_THAT(server.received(), IsEmpty());
}

// The role's deletion reads user, password and host text from the credential as the record keeps it: the
// password keeps its own ":::", the host text (with its port) comes after the last.
TEST(FtpDeleteChecks, TheRoleReadsItsOwnCredential) {
  net::testing::ScriptedPeer server(
      {"220 ready\r\n", "<", "331 Password required\r\n", "<", "230 ok\r\n", "<", "250 Deleted\r\n"});
  const std::string host_text = "ftp://127.0.0.1:" + std::to_string(server.port());
  auto deleted = delete_item("bob:::p:::w:::" + host_text, "//a.txt", {});
  ASSERT_TRUE(deleted) << deleted.error().text;
  EXPECT_THAT(server.received(), ElementsAre("USER bob", "PASS p:::w", "DELE //a.txt"));

  for (const char* unreadable : {"bob:::127.0.0.1", "bob", ""}) {
    auto refused = delete_item(unreadable, "/a.txt", {});
    ASSERT_FALSE(refused.has_value()) << unreadable;
    EXPECT_EQ(refused.error().text, "Invalid FTP credentials");
  }
}

}  // namespace
}  // namespace qd::services::ftp
