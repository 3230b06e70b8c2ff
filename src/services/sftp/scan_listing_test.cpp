#include "services/sftp/scan_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/server_scan_listing_test_support.h"
#include "services/server_tree_test_support.h"
#include "services/sftp/session.h"
#include "test_support.h"

namespace qd::services::sftp {
namespace {

using server_testing::kNonAsciiName;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr auto find = server_testing::find_named;
constexpr auto names_of = server_testing::sorted_names;

// 09:05:03 UTC on 5 March 2024 and 23:59:59 UTC on 31 December 2023.
constexpr time_t kMarch5 = 1709629503;
constexpr time_t kNewYearsEve = 1704067199;

// Each test keeps its known-hosts file in a data folder of its own and its files in a fresh folder.
class SftpScanListing : public server_testing::TreeListingTest {
 protected:
  SftpScanListing() : TreeListingTest("QD_PEER_SFTP_", "./", &list_sftp_tree_blocking) {}
  void SetUp() override {
    TreeListingTest::SetUp();
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
  }

  test_support::TempDir data_;
};

TEST_F(SftpScanListing, OneFolderOneLevelDeep) {
  auto files = list_one_level_tree("Picked", kMarch5, kNewYearsEve);
  ASSERT_TRUE(files.has_value()) << files.error().text;
  EXPECT_THAT(names_of(*files), ElementsAreArray(server_testing::kOneLevelNames));
  EXPECT_EQ(*find(*files, "a.txt"),
            (ScanFile{id("a.txt"), "a.txt", "2024-03-05", "Picked/a.txt", std::nullopt, 6, false}));
  EXPECT_EQ(find(*files, "b c+#%.txt")->modified, "2023-12-31");
  EXPECT_EQ(find(*files, "b c+#%.txt")->id, id("b c+#%.txt"));
  EXPECT_EQ(find(*files, kNonAsciiName)->size, 9u);
  EXPECT_TRUE(find(*files, "sub")->is_folder);
  EXPECT_EQ(find(*files, "sub")->id, id("sub"));
  // Unlike FTP, an empty file is a file.
  EXPECT_FALSE(find(*files, "empty.bin")->is_folder);

  auto with_slash = list(id() + "/", "Picked");
  ASSERT_TRUE(with_slash.has_value()) << with_slash.error().text;
  EXPECT_EQ(find(*with_slash, "a.txt")->id, id("a.txt"));
}

TEST_F(SftpScanListing, EmptyIdAndSlashBothReadTheLoginFolder) {
  tree_->own();
  server_testing::expect_start_lists([&](auto id, auto label) { return list(id, label); }, tree_->name(),
                                     "./" + tree_->name());
}

TEST_F(SftpScanListing, NamesThatWouldNameAnotherFileAndLinksAreLeftOut) {
  expect_only_the_good_name([&] {
    tree_->link("link-to-good.txt", "good.txt");
    tree_->link("dangling", "nowhere");
  });
}

TEST_F(SftpScanListing, WalkThroughLinkLoopsListsEveryFileOnce) {
  tree_->file("a.txt", "hello\n");
  tree_->file("sub/a.txt", "hello\n");
  tree_->file("sub/deeper/c.txt", "deep file");
  tree_->link("loop", ".");  // a folder that contains itself, at the top of the tree
  tree_->link("sub/up", "..");
  tree_->link("sub/deeper/top", tree_->path().string());
  tree_->own();

  auto seen = server_testing::walk([&](auto folder, auto label) { return list(folder, label); }, id(), "Top");
  EXPECT_EQ(seen.folders_listed, 3u);
  EXPECT_THAT(seen.failures, IsEmpty());
  server_testing::expect_each_file_once(seen.files);
  EXPECT_THAT(names_of(seen.files), ElementsAre("a.txt", "a.txt", "c.txt"));
}

TEST_F(SftpScanListing, AFolderReachedThroughALinkIsSkipped) {
  // A server that reports links as the folders they lead to would queue these ids.
  tree_->file("sub/a.txt", "hello\n");
  tree_->link("sub/up", "..");
  tree_->link("again", "sub");
  tree_->own();
  const std::size_t log_before = logger::get_logs().size();
  for (const std::string& linked : {id("sub/up"), id("again")}) {
    auto files = list(linked, "T/" + linked);
    ASSERT_TRUE(files.has_value()) << files.error().text;
    EXPECT_THAT(*files, IsEmpty()) << linked;
  }
  auto skipped = server_testing::folders_skipped(log_before);
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_THAT(skipped[0], HasSubstr(": it is reached through a link (the server names it "));
  // The real folder lists as usual.
  auto real = list(id("sub"), "T/sub");
  ASSERT_TRUE(real.has_value()) << real.error().text;
  EXPECT_THAT(names_of(*real), ElementsAre("a.txt"));
}

TEST_F(SftpScanListing, MissingFolderIsEmptyAndAWrongPasswordFails) {
  auto missing = list(id("nope"), "P/nope");
  ASSERT_TRUE(missing.has_value()) << missing.error().text;
  EXPECT_THAT(*missing, IsEmpty());

  expect_wrong_password_refused("[Session(-18)] Authentication failed (username/password)");
}

TEST_F(SftpScanListing, AChangedHostKeyIsRefusedBeforeThePasswordIsSent) {
  tree_->file("a.txt", "x");
  tree_->own();
  const qd::sftp::HostKeyStore store(known_hosts_file());
  const std::string address = peer_.host + ":" + std::to_string(peer_.port);
  const qd::sftp::HostKey old_key{"ssh-ed25519", "SHA256:notTheServersKeyAAAAAAAAAAAAAAAAAAAAAAAAAAAA"};
  ASSERT_TRUE(store.remember(address, old_key).has_value());
  auto refused = list(id(), "P");
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().text, HasSubstr("The host key of the SFTP server " + address + " has changed"));
  EXPECT_THAT(refused.error().text, HasSubstr("before the password was sent"));
  EXPECT_EQ(store.find(address).value(), old_key);
}

TEST(SftpScanListingChecks, RefusedPathsSendNothing) {
  const std::uint16_t port = server_testing::closed_port();
  auto refused = list_sftp_tree_blocking("127.0.0.1", port, "u", "p", std::string_view("./a\0b", 5), "P");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "Invalid SFTP folder path: it contains a NUL character");

  const std::size_t log_before = logger::get_logs().size();
  auto looped = list_sftp_tree_blocking("127.0.0.1", port, "u", "p", "./a/loop/loop/loop", "A");
  ASSERT_TRUE(looped.has_value()) << looped.error().text;
  EXPECT_THAT(*looped, IsEmpty());
  EXPECT_THAT(server_testing::folders_skipped(log_before),
              ElementsAre("A: its path repeats the same folder, a sign of a folder loop"));
}

TEST(SftpScanListingChecks, DaysAreUtc) {
  EXPECT_EQ(utc_day(0), "1970-01-01");
  EXPECT_EQ(utc_day(kMarch5), "2024-03-05");
  EXPECT_EQ(utc_day(kNewYearsEve), "2023-12-31");
  EXPECT_EQ(utc_day(kNewYearsEve + 1), "2024-01-01");
  EXPECT_EQ(utc_day(4294967295u), "2106-02-07");
}

}  // namespace
}  // namespace qd::services::sftp
