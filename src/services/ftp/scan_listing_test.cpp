#include "services/ftp/scan_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ftp/test_peer.h"
#include "services/server_scan_listing_test_support.h"
#include "services/server_tree_test_support.h"

namespace qd::services::ftp {
namespace {

using namespace std::chrono_literals;
using net::testing::AfterScript;
using net::testing::ScriptedPeer;
using server_testing::closed_port;
using server_testing::kNonAsciiName;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr net::Timeouts kShort{2000ms, 500ms};

constexpr auto find = server_testing::find_named;
constexpr auto names_of = server_testing::sorted_names;

class FtpScanListing : public server_testing::TreeListingTest {
 protected:
  FtpScanListing() : TreeListingTest("QD_PEER_FTP_", "/", &list_ftp_tree_blocking) {}
};

TEST_F(FtpScanListing, OneFolderOneLevelDeep) {
  auto files = list_one_level_tree("Picked");
  ASSERT_TRUE(files.has_value()) << files.error().text;
  EXPECT_THAT(names_of(*files), ElementsAreArray(server_testing::kOneLevelNames));
  const ScanFile* a = find(*files, "a.txt");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(*a, (ScanFile{id("a.txt"), "a.txt", "", "Picked/a.txt", std::nullopt, 6, false}));
  EXPECT_EQ(find(*files, "b c+#%.txt")->size, 12u);
  EXPECT_EQ(find(*files, "b c+#%.txt")->id, id("b c+#%.txt"));
  EXPECT_EQ(find(*files, kNonAsciiName)->size, 9u);
  // The server reports no size for a folder, and the listing cannot tell an empty file from one.
  EXPECT_TRUE(find(*files, "sub")->is_folder);
  EXPECT_TRUE(find(*files, "empty.bin")->is_folder);
  EXPECT_EQ(find(*files, "empty.bin")->size, 0u);

  auto empty_file = list(id("empty.bin"), "Picked/empty.bin");
  ASSERT_FALSE(empty_file.has_value());
  EXPECT_THAT(empty_file.error().text, StartsWith("FTP CWD error: Invalid response: [550] "));
}

TEST_F(FtpScanListing, EmptyIdAndSlashBothListTheRoot) {
  tree_->own();
  server_testing::expect_start_lists([&](auto id, auto label) { return list(id, label); }, tree_->name(),
                                     "//" + tree_->name());
  // The root's "//" ids name the same folders again.
  tree_->file("x.txt", "x");
  tree_->own();
  auto again = list("//" + tree_->name(), "Root/" + tree_->name());
  ASSERT_TRUE(again.has_value()) << again.error().text;
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ(again->front().id, "//" + tree_->name() + "/x.txt");
}

TEST_F(FtpScanListing, NamesThatCannotComeBackAreLeftOut) { expect_only_the_good_name(); }

TEST_F(FtpScanListing, WalkThroughLinkLoopsListsEveryFileOnce) {
  tree_->file("a.txt", "hello\n");
  tree_->file("zero.txt", "");
  tree_->file("sub/a.txt", "hello\n");
  tree_->file("sub/deeper/c.txt", "deep file");
  tree_->link("sub/up", "..");          // back to the tree's top
  tree_->link("sub/deeper/self", ".");  // a folder that contains itself
  tree_->link("sub/deeper/top", "/" + tree_->name());
  tree_->link("sub/file-link", "../a.txt");
  tree_->own();

  const std::size_t log_before = logger::get_logs().size();
  auto seen = server_testing::walk([&](auto folder, auto label) { return list(folder, label); }, id(), "Top");
  EXPECT_LT(seen.folders_listed, 20u) << "the walk went round a loop";
  server_testing::expect_each_file_once(seen.files);
  // The link to a file is a name like any other to FTP; the files behind the folder links are not repeated.
  EXPECT_THAT(names_of(seen.files), ElementsAre("a.txt", "a.txt", "c.txt", "file-link"));
  EXPECT_NE(find(seen.files, "c.txt"), nullptr);
  EXPECT_EQ(find(seen.files, "c.txt")->path, "Top/sub/deeper/c.txt");
  // The empty file was queued as a folder and failed there; nothing else failed.
  ASSERT_EQ(seen.failures.size(), 1u);
  EXPECT_THAT(seen.failures[0], StartsWith("FTP CWD error: Invalid response: [550] "));
  auto skipped = server_testing::folders_skipped(log_before);
  EXPECT_EQ(skipped.size(), 3u);
  EXPECT_THAT(skipped, ::testing::Contains(HasSubstr("Top/sub/up: it is reached through a link")));
}

TEST_F(FtpScanListing, FoldersDownARelativePathAreListedByTheirFullPath) {
  tree_->file("Photos 2024/top.jpg", "top");
  tree_->file("Photos 2024/Nested Level/x.jpg", "nested");
  tree_->file("Photos 2024/Nested Level/Deeper/y.jpg", "deeper");
  tree_->own();
  // A path typed without its leading "/" is taken from the login folder, the served root here.
  const std::string nested = tree_->name() + "/Photos 2024/Nested Level";
  auto files = list(nested, "Nested Level");
  ASSERT_TRUE(files.has_value()) << files.error().text;
  EXPECT_THAT(names_of(*files), ElementsAre("Deeper", "x.jpg"));
  EXPECT_EQ(find(*files, "x.jpg")->id, nested + "/x.jpg");

  auto seen = server_testing::walk([&](auto folder, auto label) { return list(folder, label); },
                                   tree_->name(), "Top");
  EXPECT_THAT(seen.failures, IsEmpty());
  EXPECT_THAT(names_of(seen.files), ElementsAre("top.jpg", "x.jpg", "y.jpg"));
  EXPECT_EQ(find(seen.files, "y.jpg")->path, "Top/Photos 2024/Nested Level/Deeper/y.jpg");
}

TEST_F(FtpScanListing, MissingFolderAndWrongPassword) {
  auto missing = list(id("nope"), "P/nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text, "FTP CWD error: Invalid response: [550] Can't change directory to " +
                                      id("nope") + ": No such file or directory");

  expect_wrong_password_refused("Invalid response: [530] Login authentication failed");
}

TEST(FtpScanListingChecks, RefusedPathsSendNothing) {
  // Nothing listens on the port: had the listing tried to connect, it would fail with "Connection refused".
  const std::uint16_t port = closed_port();
  for (std::string_view bad :
       {std::string_view("/a\r\nDELE x"), std::string_view("/a\nb"), std::string_view("/a\0b", 4)}) {
    auto refused = list_ftp_tree_blocking("127.0.0.1", port, "u", "p", bad, "P");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "Invalid FTP folder path: it contains a line break or a NUL character");
  }
  std::string deep;
  for (int i = 0; i < 257; ++i) deep += "/d" + std::to_string(i);
  const std::size_t log_before = logger::get_logs().size();
  for (const std::string& skipped : {deep, std::string("/x/b/up/b/up")}) {
    auto files = list_ftp_tree_blocking("127.0.0.1", port, "u", "p", skipped, "Label");
    ASSERT_TRUE(files.has_value()) << files.error().text;
    EXPECT_THAT(*files, IsEmpty());
  }
  auto logged = server_testing::folders_skipped(log_before);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], "Label: deeper than 256 folders; the scan goes no further down");
  EXPECT_EQ(logged[1], "Label: its path repeats itself, a sign of a folder loop");
}

// The control script of a logged-in session.
std::vector<std::string> logged_in(std::vector<std::string> rest) {
  std::vector<std::string> script = {"220 ready\r\n", "<", "331 Password required\r\n", "<",
                                     "230 Logged in\r\n"};
  script.insert(script.end(), rest.begin(), rest.end());
  return script;
}

std::string pasv_reply(std::uint16_t port) {
  return "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
         std::to_string(port % 256) + ")\r\n";
}

TEST(FtpScanListingScripted, SizesRefusalsAndOddNames) {
  ScriptedPeer data({"a.txt\r\n.\r\n..\r\nsub\r\nodd\rname\r\nbad\xfe.txt\r\n"}, AfterScript::close);
  ScriptedPeer control(logged_in({
      "<",
      "250 OK\r\n",  // CWD parent "/"
      "<",
      "257 \"/\" is your current location\r\n",  // PWD
      "<",
      "250 OK\r\n",  // CWD "/docs"
      "<",
      "257 \"/docs\" is your current location\r\n",
      "<",
      "200 TYPE is now 8-bit binary\r\n",
      "<",
      pasv_reply(data.port()),
      "<",
      "150 Accepted data connection\r\n",
      "226 Options: -a\r\n",
      "<",
      "213 42\r\n",  // SIZE a.txt
      "<",
      "550 I can only retrieve regular files\r\n",  // SIZE sub
  }));
  auto files = list_ftp_tree_blocking("127.0.0.1", control.port(), "bob", "pw", "/docs", "Docs", kShort);
  ASSERT_TRUE(files.has_value()) << files.error().text;
  EXPECT_THAT(*files, ElementsAre(ScanFile{"/docs/a.txt", "a.txt", "", "Docs/a.txt", std::nullopt, 42, false},
                                  ScanFile{"/docs/sub", "sub", "", "Docs/sub", std::nullopt, 0, true}));
  EXPECT_THAT(control.received(), ElementsAre("USER bob", "PASS pw", "CWD /", "PWD", "CWD /docs", "PWD",
                                              "TYPE I", "PASV", "NLST", "SIZE a.txt", "SIZE sub"));
}

TEST(FtpScanListingNames, OnlyNamesOfTheFolderItselfAreUsable) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"a.txt", true},
      {"...", true},
      {".hidden", true},
      {"b c+#%.txt", true},
      {kNonAsciiName, true},
      {".", false},
      {"..", false},
      {"sub/../../etc/passwd", false},
      {"../x", false},
      {"a/b", false},
      {"/etc/shadow", false},
      {"dir/", false},
      {"odd\rname", false},
      {"odd\nname", false},
      {std::string_view("nul\0name", 8), false},
      {"bad\xfe.txt", false},
  };
  for (const auto& [name, usable] : cases) EXPECT_EQ(is_usable_name(name), usable) << name;
}

TEST(FtpScanListingScripted, ARelativeFolderIsEnteredFromTheLoginFolderAndSlashedNamesAreNeverSent) {
  ScriptedPeer data({"a.txt\r\nsub/../../etc/passwd\r\n../../x\r\nb/c.txt\r\n"}, AfterScript::close);
  ScriptedPeer control(logged_in({
      "<",
      "257 \"/home/bob\" is your current location\r\n",  // PWD right after the log-in
      "<",
      "250 OK\r\n",
      "<",
      "257 \"/home/bob/Photos 2024\"\r\n",
      "<",
      "250 OK\r\n",
      "<",
      "257 \"/home/bob/Photos 2024/Nested Level\"\r\n",
      "<",
      "200 binary\r\n",
      "<",
      pasv_reply(data.port()),
      "<",
      "150 ok\r\n",
      "226 done\r\n",
      "<",
      "213 7\r\n",
  }));
  auto files = list_ftp_tree_blocking("127.0.0.1", control.port(), "bob", "pw", "Photos 2024/Nested Level",
                                      "Nested", kShort);
  ASSERT_TRUE(files.has_value()) << files.error().text;
  EXPECT_THAT(*files, ElementsAre(ScanFile{"Photos 2024/Nested Level/a.txt", "a.txt", "", "Nested/a.txt",
                                           std::nullopt, 7, false}));
  EXPECT_THAT(control.received(), ElementsAre("USER bob", "PASS pw", "PWD", "CWD /home/bob/Photos 2024",
                                              "PWD", "CWD /home/bob/Photos 2024/Nested Level", "PWD",
                                              "TYPE I", "PASV", "NLST", "SIZE a.txt"));
}

TEST(FtpScanListingScripted, RefusedNameListIsAnEmptyFolder) {
  ScriptedPeer data({}, AfterScript::close);
  ScriptedPeer control(logged_in({"<", "250 OK\r\n", "<", "200 binary\r\n", "<", pasv_reply(data.port()), "<",
                                  "550 No files found\r\n"}));
  auto files = list_ftp_tree_blocking("127.0.0.1", control.port(), "bob", "pw", "/", "Root", kShort);
  ASSERT_TRUE(files.has_value()) << files.error().text;
  EXPECT_THAT(*files, IsEmpty());
  EXPECT_THAT(control.received(), ElementsAre("USER bob", "PASS pw", "CWD /", "TYPE I", "PASV", "NLST"));
}

TEST(FtpScanListingScripted, AServerThatHidesItsLinksStillEndsTheLoop) {
  // This server names every folder by the path it was asked for, so the link check finds nothing; the
  // repeated path ends the walk two levels later, before any connection.
  const std::size_t log_before = logger::get_logs().size();
  auto files =
      list_ftp_tree_blocking("127.0.0.1", closed_port(), "bob", "pw", "/a/loop/loop/loop", "A", kShort);
  ASSERT_TRUE(files.has_value()) << files.error().text;
  EXPECT_THAT(*files, IsEmpty());
  EXPECT_THAT(server_testing::folders_skipped(log_before),
              ElementsAre("A: its path repeats the same folder, a sign of a folder loop"));
}

TEST(FtpScanListingScripted, AConnectionLostMidwayIsAnErrorNotAnEmptyFolder) {
  ScriptedPeer data({"a.txt\r\nb.txt\r\n"}, AfterScript::close);
  ScriptedPeer control(
      logged_in({"<", "250 OK\r\n", "<", "200 binary\r\n", "<", pasv_reply(data.port()), "<", "150 ok\r\n",
                 "226 done\r\n", "<"}));  // then silent: SIZE a.txt never answered
  auto files = list_ftp_tree_blocking("127.0.0.1", control.port(), "bob", "pw", "", "Root", kShort);
  ASSERT_FALSE(files.has_value());
  EXPECT_EQ(files.error().text, "Connection error: no reply from the server within 500 ms");
}

}  // namespace
}  // namespace qd::services::ftp
