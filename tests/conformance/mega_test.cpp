// MEGA through the product's own roads, on the fake MEGA service (tests/fakes/mega): the connection check,
// browsing, a fast and a deep scan and deletion, each reached the way the page reaches it (connect_mega, then
// list_cloud_folder, run_scan and delete_items_body with the sealed record it gave).
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include "browse/browse.h"
#include "platform/protect/sealing_sandbox.h"
#include "platform/http/http.h"
#include "platform/mega/fake_mega_test_support.h"
#include "scanner/delete_items.h"
#include "scanner/scan.h"
#include "scanner/scan_test_support.h"
#include "services/mega/connect.h"
#include "test_support.h"

namespace qd::conformance {
namespace {

using mega::testing::FakeMegaService;

constexpr std::string_view kEmail = "v1.user@example.test";
constexpr std::string_view kPassword = "correct horse v1";

class MegaConformance : public protect::testing::SealingSandbox {
 protected:
  // The fake is awaited until it listens and ended within a bounded time (NodeFakeProcess); a fake that
  // cannot start fails every case here instead of letting them reach the real host names.
  static void SetUpTestSuite() {
    try {
      fake_ = new FakeMegaService();
      http::testing::set_loopback_only(true);
    } catch (const std::exception& e) {
      start_error_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  void SetUp() override {
    protect::testing::SealingSandbox::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(fake_, nullptr) << start_error_;
    auto record = services::mega::connect_mega("Mega", kEmail, kPassword);
    ASSERT_TRUE(record) << record.error().text << (fake_->running() ? "" : " (the MEGA fake has ended)");
    record_ = *record;
  }

  // The fake's view of the account: path -> handle.
  static std::map<std::string, std::string> handles() {
    std::map<std::string, std::string> out;
    for (const auto& n : FakeMegaService::control(nullptr, "/__fake/tree?email=" + std::string(kEmail))) {
      out[n.at("path").get<std::string>()] = n.at("handle").get<std::string>();
    }
    return out;
  }
  static std::vector<std::string> names(const std::vector<CloudItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
  }

  StorageData record_;
  static inline FakeMegaService* fake_ = nullptr;
  static inline std::string start_error_;
};

TEST_F(MegaConformance, ConnectionCheckAcceptsTheRightPasswordAndRefusesAWrongOne) {
  EXPECT_EQ(record_.email, kEmail);
  EXPECT_EQ(record_.total, "20.0 GB");
  EXPECT_TRUE(test_support::contains_no_secret(record_.access_token, {std::string(kPassword)}));
  auto wrong = services::mega::connect_mega("Mega", kEmail, "not the password");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().text.starts_with("Mega login failed: ")) << wrong.error().text;
  EXPECT_TRUE(test_support::contains_no_secret(wrong.error().text, {"not the password"}));
}

TEST_F(MegaConformance, BrowsesTheRootAndAFolderWithoutTheRubbishBin) {
  auto root = browse::list_cloud_folder("Mega", std::nullopt, record_);
  ASSERT_TRUE(root) << root.error().text;
  EXPECT_EQ(names(root->items), (std::vector<std::string>{"Docs", "Photos", "big-1.bin", "big-2.bin", "top.txt"}));
  auto photos = browse::list_cloud_folder("Mega", handles().at("/Cloud Drive/Photos"), record_);
  ASSERT_TRUE(photos) << photos.error().text;
  EXPECT_EQ(names(photos->items), (std::vector<std::string>{"Trip", "beach copy.jpg", "beach.jpg", "sunset.jpg"}));
}

TEST_F(MegaConformance, AFastScanFindsThePlantedGroup) {
  auto events = std::make_shared<scanner::testing::ScanEvents>();
  auto outcome = scanner::run_scan(events, "Mega", record_, {}, "fast");
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_EQ(events->statuses().back(), "Scan completed.");
  std::map<std::string, std::size_t> copies;
  for (const auto& group : events->groups()) copies[group.hash] = group.paths.size();
  EXPECT_EQ(copies, (std::map<std::string, std::size_t>{{"beach.jpg::204800", 2}}));
}

// The account's transfer quota holds exactly what a deep scan needs: the candidates up to 1 MiB whole and
// the first MiB of each larger one. The fake answers 509 to any byte more.
TEST_F(MegaConformance, ADeepScanStaysWithinATransferQuotaOfTheBytesItHashes) {
  constexpr std::uint64_t kNeeded = 4 * 204800 + 2 * (1u << 20);  // four 200 KB photos, two 3 MiB files
  FakeMegaService::control({{"transfer_quota", kNeeded}, {"email", kEmail}});
  auto events = std::make_shared<scanner::testing::ScanEvents>();
  auto outcome = scanner::run_scan(events, "Mega", record_, {}, "deep");
  const auto transfers = FakeMegaService::transfers(kEmail);
  FakeMegaService::control({{"transfer_quota", nullptr}, {"email", kEmail}});
  ASSERT_TRUE(outcome) << outcome.error().text;
  const auto statuses = events->statuses();
  EXPECT_EQ(statuses.back(), "Scan completed.");
  EXPECT_EQ(std::ranges::count(statuses, "Mega Bandwidth limit reached! Falling back to Fast Scan..."), 0);
  EXPECT_EQ(transfers.at("used"), kNeeded);
  std::multiset<std::size_t> copies;
  for (const auto& [key, ids] : events->final_groups()) copies.insert(ids.size());
  EXPECT_EQ(copies, (std::multiset<std::size_t>{2, 2, 3}));  // empty files, 3 MiB files, equal photos
}

TEST_F(MegaConformance, DeletesOneFileOneAlreadyGoneAndRefusesAFolder) {
  const auto before = handles();
  const std::string copy = before.at("/Cloud Drive/Photos/beach copy.jpg");
  auto one = scanner::delete_items_body("Mega", record_, {copy});
  ASSERT_TRUE(one) << one.error().text;
  EXPECT_EQ(*one, 1u);
  const auto after = handles();
  EXPECT_TRUE(after.contains("/Rubbish Bin/beach copy.jpg"));
  EXPECT_FALSE(after.contains("/Cloud Drive/Photos/beach copy.jpg"));
  EXPECT_TRUE(after.contains("/Cloud Drive/Photos/beach.jpg"));

  // A node that no longer exists is skipped, not counted.
  auto gone = scanner::delete_items_body("Mega", record_, {"AAAAAAAA"});
  ASSERT_TRUE(gone) << gone.error().text;
  EXPECT_EQ(*gone, 0u);

  // A folder is never deleted, and nothing moves.
  auto folder = scanner::delete_items_body("Mega", record_, {after.at("/Cloud Drive/Photos")});
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().text.ends_with("(0 of 1 items were deleted.)")) << folder.error().text;
  EXPECT_EQ(handles(), after);
}

}  // namespace
}  // namespace qd::conformance
