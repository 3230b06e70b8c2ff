// The deletion driver with the product's own Google Drive requests, against the HTTPS stand-in for the
// API host. Kept out of the concurrency tests: the stand-in's TLS server is not built for ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "scanner/delete_items.h"
#include "scanner/rest_fake_test_support.h"

namespace qd::scanner {
namespace {

std::vector<std::string> numbered(int count) {
  std::vector<std::string> ids;
  for (int i = 1; i <= count; ++i) ids.push_back("item" + std::to_string(i));
  return ids;
}

StorageData record(std::string token) {
  StorageData r;
  r.access_token = std::move(token);
  return r;
}

// The whole road on Google Drive with the product's own requests, against the HTTPS stand-in.
TEST(DeleteItemsOnGoogleDrive, TrashesEveryItemAndRefusesABadIdWithoutARequest) {
  testing::RestFake fake;
  std::atomic<int> throttle_passes{0};
  auto services = default_delete_steps([&] { ++throttle_passes; });
  auto result = delete_items_body(services, "Google Drive", record("g-token"), numbered(7));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, 7u);
  std::set<std::string> targets;
  for (const auto& r : fake.requests()) {
    EXPECT_EQ(r.method, "PATCH");
    EXPECT_EQ(r.authorization, "Bearer g-token");
    targets.insert(r.target);
  }
  EXPECT_EQ(targets.size(), 7u);
  EXPECT_TRUE(targets.contains("/drive/v3/files/item7?supportsAllDrives=true"));
  EXPECT_EQ(throttle_passes, 7);

  auto refused = delete_items_body(services, "Google Drive", record("g-token"), {"../about"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "Invalid Google Drive item id for deletion: ../about (0 of 1 items were deleted.)");
  EXPECT_EQ(fake.requests().size(), 7u);

  // Google Cloud Storage never reaches the Drive API, whatever its name holds.
  auto gcs = delete_items_body(services, "Google Cloud Storage", record("json:::{}"), {"bucket/object"});
  ASSERT_FALSE(gcs);
  EXPECT_EQ(gcs.error().text,
            "Google Cloud Storage deletion will be enabled in the next update. (0 of 1 items were deleted.)");
  EXPECT_EQ(fake.requests().size(), 7u);
}

}  // namespace
}  // namespace qd::scanner
