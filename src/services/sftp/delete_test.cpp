#include "services/sftp/delete.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ftp/blocking_task.h"
#include "platform/ftp/test_peer.h"
#include "platform/runtime/runtime.h"
#include "services/server_tree_test_support.h"
#include "services/sftp/scan_listing.h"
#include "services/sftp/session.h"
#include "test_support.h"

namespace qd::services::sftp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SftpDelete : public server_testing::PeerTest {
 protected:
  SftpDelete() : PeerTest("QD_PEER_SFTP_") {}
  void SetUp() override {
    PeerTest::SetUp();
    if (IsSkipped()) return;
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    for (int i = 0; i < 7; ++i) tree_->file("f" + std::to_string(i) + ".txt", "copy " + std::to_string(i));
    tree_->file("sub/keep.txt", "keep");
    tree_->own();
  }
  Result<void> remove(std::string_view path) const {
    return delete_sftp_item_blocking(peer_.host, peer_.port, peer_.user, peer_.password, path);
  }
  std::string id(std::string_view relative) const {
    return "./" + tree_->name() + "/" + std::string(relative);
  }

  test_support::TempDir data_;
};

TEST_F(SftpDelete, RemovesExactlyTheNamedFileByTheIdTheListingGave) {
  auto listed =
      list_sftp_tree_blocking(peer_.host, peer_.port, peer_.user, peer_.password, "./" + tree_->name(), "T");
  ASSERT_TRUE(listed.has_value()) << listed.error().text;
  auto f3 = std::find_if(listed->begin(), listed->end(), [](const auto& f) { return f.name == "f3.txt"; });
  ASSERT_NE(f3, listed->end());
  EXPECT_EQ(f3->id, id("f3.txt"));
  auto removed = remove(f3->id);
  ASSERT_TRUE(removed.has_value()) << removed.error().text;
  EXPECT_THAT(tree_->files_on_disk(),
              ElementsAre("f0.txt", "f1.txt", "f2.txt", "f4.txt", "f5.txt", "f6.txt", "sub/keep.txt"));
}

TEST_F(SftpDelete, FiveAtOnceEachOnItsOwnBlockingTask) {
  auto results = runtime::map_bounded(5, 5, [&](std::size_t i) {
    const std::string path = id("f" + std::to_string(i) + ".txt");
    auto host = peer_.host, user = peer_.user, password = peer_.password;
    auto port = peer_.port;
    return net::run_blocking_task(
        [=] { return delete_sftp_item_blocking(host, port, user, password, path); });
  });
  for (const auto& r : results) EXPECT_TRUE(r.has_value()) << r.error().text;
  EXPECT_THAT(tree_->files_on_disk(), ElementsAre("f5.txt", "f6.txt", "sub/keep.txt"));
}

TEST_F(SftpDelete, AFileAlreadyGoneIsNotFound) {
  ASSERT_TRUE(remove(id("f0.txt")).has_value());
  auto again = remove(id("f0.txt"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text, "[SFTP(2)] No such file");
  EXPECT_EQ(again.error().kind, ErrorKind::not_found);
  EXPECT_EQ(tree_->files_on_disk().size(), 7u);
}

TEST_F(SftpDelete, AChangedHostKeyDeletesNothing) {
  const qd::sftp::HostKeyStore store(known_hosts_file());
  const std::string address = peer_.host + ":" + std::to_string(peer_.port);
  ASSERT_TRUE(
      store.remember(address, {"ssh-ed25519", "SHA256:notTheServersKeyAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}));
  auto refused = remove(id("f1.txt"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().text, HasSubstr("The host key of the SFTP server " + address + " has changed"));
  EXPECT_TRUE(tree_->exists("f1.txt"));
}

// The role's deletion reads user, password and host text from the credential as the record keeps it; the
// host text may carry "sftp://" and its port.
TEST_F(SftpDelete, TheRoleReadsItsOwnCredential) {
  const std::string host_text = "sftp://" + peer_.host + ":" + std::to_string(peer_.port);
  auto removed = delete_item(peer_.user + ":::" + peer_.password + ":::" + host_text, id("f2.txt"), {});
  ASSERT_TRUE(removed.has_value()) << removed.error().text;
  EXPECT_FALSE(tree_->exists("f2.txt"));
  EXPECT_EQ(tree_->files_on_disk().size(), 7u);

  for (const char* unreadable : {"user-only", "bob:::127.0.0.1", ""}) {
    auto refused = delete_item(unreadable, id("f3.txt"), {});
    ASSERT_FALSE(refused.has_value()) << unreadable;
    EXPECT_EQ(refused.error().text, "Invalid SFTP credentials");
  }
  EXPECT_TRUE(tree_->exists("f3.txt"));
}

TEST(SftpDeleteChecks, RefusedIdsNeverReachTheServer) {
  net::testing::ScriptedPeer server({"SSH-2.0-OpenSSH_9.2\r\n"});
  auto empty = delete_sftp_item_blocking("127.0.0.1", server.port(), "bob", "pw", "");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().text, "Invalid SFTP item ID: the path is empty");
  auto nul = delete_sftp_item_blocking("127.0.0.1", server.port(), "bob", "pw",
                                       std::string_view("./keep.txt\0x", 12));
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().text, "Invalid SFTP item ID: the path contains a NUL character");
  EXPECT_TRUE(server.received().empty());
}

}  // namespace
}  // namespace qd::services::sftp
