// Whole scans of a Nextcloud tree on apache mod_dav (skipped when the peers are not running): the planted
// duplicates are found by name and size in a fast scan and by content in a deep scan.
#include <gtest/gtest.h>

#include <algorithm>

#include "scanner/scan.h"
#include "scanner/scan_test_support.h"
#include "services/nextcloud/dav_peer_test_support.h"

namespace qd::scanner {
namespace {

using testing::ScanEvents;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

bool is_year_month_day(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (date[i] < '0' || date[i] > '9') return false;
  }
  return true;
}

class NextcloudScan : public services::nextcloud::testing::DavPeerTest {
 protected:
  void SetUp() override {
    DavPeerTest::SetUp();
    if (IsSkipped()) return;
    const std::string same = "same content here";
    std::string big(2 * 1048576, 'b');
    tree->write("A/report.txt", same);
    tree->write("B/report.txt", "other content her");  // same name and size, other content
    tree->write("B/copy of report.txt", same);
    tree->write("A/Sub/deep.txt", same);
    tree->write("C/big one.bin", big);
    tree->write("C/big two.bin", big);
    tree->write("C/unique.bin", "a size of its own");
  }
  std::map<std::string, std::vector<std::string>> scan(const std::string& mode) {
    StorageData record;
    record.access_token = peer->token();
    auto result = run_scan(app, "Nextcloud", record,
                           {testing::selected_folder(tree->id(), tree->name())}, mode);
    EXPECT_TRUE(result) << result.error().text;
    EXPECT_EQ(app->last_status(), "Scan completed.");
    return app->final_groups();
  }
  std::string id(const std::string& relative) const { return tree->id() + relative; }

  std::shared_ptr<ScanEvents> app = std::make_shared<ScanEvents>();
};

TEST_F(NextcloudScan, FastScanGroupsSameNameAndSize) {
  auto groups = scan("fast");
  ASSERT_EQ(groups.size(), 1u);
  // The server lists a folder in its own order; only the levels are in a fixed order.
  EXPECT_EQ(sorted(groups["report.txt::17"]), (std::vector<std::string>{id("A/report.txt"), id("B/report.txt")}));
  auto last = app->progress().back();
  EXPECT_EQ(last["scanned_files"], 7);
  EXPECT_EQ(last["scanned_folders"], 5);
  const auto sent = app->groups().back();
  EXPECT_EQ(sorted(sent.paths), (std::vector<std::string>{tree->name() + "/A/report.txt", tree->name() + "/B/report.txt"}));
  for (const auto& date : sent.dates) EXPECT_TRUE(is_year_month_day(date)) << date;
}

TEST_F(NextcloudScan, DeepScanGroupsEqualContentWhateverTheName) {
  auto groups = scan("deep");
  ASSERT_EQ(groups.size(), 2u);
  std::vector<std::vector<std::string>> found;
  for (auto& [key, ids] : groups) {
    EXPECT_TRUE(key.starts_with("hash::")) << key;
    found.push_back(ids);
  }
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.size() > b.size(); });
  ASSERT_EQ(found[0].size(), 3u);
  EXPECT_EQ(found[0].back(), id("A/Sub/deep.txt"));  // found one level further down
  EXPECT_EQ(sorted(found[0]), (std::vector<std::string>{id("A/Sub/deep.txt"), id("A/report.txt"), id("B/copy of report.txt")}));
  EXPECT_EQ(sorted(found[1]), (std::vector<std::string>{id("C/big one.bin"), id("C/big two.bin")}));
  // The 2 MiB pair rests on its first and last 512 KiB, the small files on their whole content.
  for (const auto& g : app->groups()) {
    EXPECT_EQ(g.partial_match, g.size_bytes > 1048576 ? "first_last_512k" : "") << g.name;
  }
}

}  // namespace
}  // namespace qd::scanner
