// The pCloud scan listing reached through the scan's own dispatch, on the HTTPS fake: the dates as the
// scan shows them and a refused folder id.
#include "services/pcloud/scan_listing.h"

#include <gtest/gtest.h>

#include "oauth_fake.h"
#include "scanner/listing.h"

namespace qd::services::pcloud {
namespace {

using nlohmann::json;

constexpr std::string_view kEu = "eapi.pcloud.com";
constexpr std::string_view kPath = "/listfolder";
const std::string kToken = "pc-scan+token/=";

json ok(json contents) { return {{"status", 200}, {"json", {{"result", 0}, {"metadata", {{"contents", contents}}}}}}; }

using PcloudScan = auth::testing::OnOAuthFake;

TEST_F(PcloudScan, TheScanDispatchShowsDatesAsYearMonthDay) {
  fake().script(kEu, kPath, json::array({ok(json::parse(R"([
      {"fileid": 1, "name": "a", "modified": "Tue, 05 Mar 2024 10:00:00 +0000"}, {"fileid": 2, "name": "b"}])"))}));
  auto got = scanner::list_folder_for_scan("EU:::" + kToken, "pcloud", "/", "Root");
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].modified, "2024-03-05");
  EXPECT_EQ((*got)[1].modified, "");
  auto refused = scanner::list_folder_for_scan(kToken, "pcloud", "7&recursive=1", "Root");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Invalid pCloud folder id: 7&recursive=1");
}

}  // namespace
}  // namespace qd::services::pcloud
