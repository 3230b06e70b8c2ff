#pragma once
// The scan listing tests that FTP and SFTP share against their real peers: a fixture that lists the test's
// own folder through either listing, the trees both fill, and the checks both make of what comes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ftp/tcp.h"
#include "platform/ftp/test_peer.h"
#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/server_tree_test_support.h"
#include "test_support.h"

namespace qd::services::server_testing {

// list_ftp_tree_blocking or list_sftp_tree_blocking.
using TreeLister = Result<std::vector<ScanFile>> (*)(
    std::string_view host, std::uint16_t port, std::string_view user, std::string_view password,
    std::string_view folder_id, std::string_view folder_label, net::Timeouts timeouts);

// A port nothing listens on once the listener is gone: a listing that tried to connect there would fail
// with "Connection refused".
inline std::uint16_t closed_port() { return net::testing::Listener().port(); }

// A file name that is not ASCII ("été €.txt" in UTF-8).
inline constexpr std::string_view kNonAsciiName = "\xc3\xa9t\xc3\xa9 \xe2\x82\xac.txt";

// The names list_one_level_tree's folder lists, sorted.
inline const std::vector<std::string> kOneLevelNames = {"a.txt", "b c+#%.txt", "empty.bin", "sub",
                                                        std::string(kNonAsciiName)};

// A listing test on the peer whose settings start with `prefix`: the test's folder has the id
// "{id_root}{folder name}", as the listing names it.
class TreeListingTest : public PeerTest {
 protected:
  TreeListingTest(std::string prefix, std::string id_root, TreeLister lister)
      : PeerTest(std::move(prefix)), id_root_(std::move(id_root)), lister_(lister) {}

  Result<std::vector<ScanFile>> list(std::string_view id, std::string_view label,
                                              std::string_view password) const {
    return lister_(peer_.host, peer_.port, peer_.user, password, id, label, net::Timeouts{});
  }
  Result<std::vector<ScanFile>> list(std::string_view id, std::string_view label) const {
    return list(id, label, peer_.password);
  }
  std::string id(std::string_view relative = "") const {
    return id_root_ + tree_->name() + (relative.empty() ? "" : "/" + std::string(relative));
  }

  // Fills the folder with one level: "a.txt" (6 bytes), "b c+#%.txt" (12 bytes, URL metacharacters),
  // kNonAsciiName (9 bytes), the empty "empty.bin" and the folder "sub" with one file; hands it to the
  // server and lists it as `label`. The two modification times are set when given.
  Result<std::vector<ScanFile>> list_one_level_tree(std::string_view label,
                                                             std::optional<time_t> a_modified = {},
                                                             std::optional<time_t> b_modified = {}) {
    tree_->file("a.txt", "hello\n", a_modified);
    tree_->file("b c+#%.txt", "twelve bytes", b_modified);
    tree_->file(kNonAsciiName, "non-ascii");
    tree_->file("empty.bin", "");
    tree_->file("sub/inner.txt", "hello\n");
    tree_->own();
    return list(id(), label);
  }

  // A folder of "good.txt", a name that is not UTF-8 and what `more` adds lists "good.txt" alone.
  void expect_only_the_good_name(const std::function<void()>& more = {}) {
    tree_->file("good.txt", "ok");
    tree_->file("bad-\xff-latin1.txt", "not utf-8");
    if (more) more();
    tree_->own();
    auto files = list(id(), "P");
    ASSERT_TRUE(files.has_value()) << files.error().text;
    EXPECT_THAT(sorted_names(*files), ::testing::ElementsAre("good.txt"));
  }

  // A wrong password fails with `expected`, a text that names neither password.
  void expect_wrong_password_refused(std::string_view expected) const {
    const std::string wrong = "not-" + peer_.password;
    auto refused = list(id(), "P", wrong);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, expected);
    EXPECT_TRUE(test_support::contains_no_secret(refused.error().text, {wrong, peer_.password}));
  }

 private:
  std::string id_root_;
  TreeLister lister_;
};

// Every file of a walk stands in it once: no folder was listed twice through a link.
inline void expect_each_file_once(const std::vector<ScanFile>& files) {
  std::map<std::string, int> ids;
  for (const auto& f : files) ++ids[f.id];
  for (const auto& [file_id, count] : ids) EXPECT_EQ(count, 1) << file_id;
}

}  // namespace qd::services::server_testing
