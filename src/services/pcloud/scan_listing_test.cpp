// The pCloud scan listing against the HTTPS fake: the request of each host, the mapping, the host
// fallback and the failure texts.
#include "services/pcloud/scan_listing.h"

#include <gtest/gtest.h>

#include "oauth_fake.h"

namespace qd::services::pcloud {
namespace {

using nlohmann::json;

// The two hosts the fake serves. A script is keyed by host and path, so each host can answer
// differently.
constexpr std::string_view kUs = "api.pcloud.com";
constexpr std::string_view kEu = "eapi.pcloud.com";
constexpr std::string_view kPath = "/listfolder";
// The token holds '+', '/' and '=' so the query must show percent-encoding. kEncodedToken is the
// expected form: '+' becomes %2B, '/' becomes %2F and '=' becomes %3D.
const std::string kToken = "pc-scan+token/=";
const std::string kEncodedToken = "pc-scan%2Btoken%2F%3D";

// A status-200 reply with result 0 that wraps the given "contents".
json ok(json contents) { return {{"status", 200}, {"json", {{"result", 0}, {"metadata", {{"contents", contents}}}}}}; }
// pCloud reports API failures with status 200 and a non-zero result, so refusals are scripted that
// way.
json refused(int result, std::string error) {
  return {{"status", 200}, {"json", {{"result", result}, {"error", std::move(error)}}}};
}

using PcloudScan = auth::testing::OnOAuthFake;

// Each case checks the one request the listing sends. The 20-digit id is the largest 64-bit
// unsigned value; it reaches the query unchanged, because the id is passed on as text and not
// parsed.
TEST_F(PcloudScan, RootAndFolderRequestsGoToTheTokensHost) {
  const struct {
    std::string token;
    std::string folder_id;
    std::string_view host;
    std::string query;
  } cases[] = {
      {kToken, "", kUs, "?access_token=" + kEncodedToken + "&folderid=0"},
      {kToken, "/", kUs, "?access_token=" + kEncodedToken + "&folderid=0"},
      {kToken, "0", kUs, "?access_token=" + kEncodedToken + "&folderid=0"},
      {kToken, "18446744073709551615", kUs, "?access_token=" + kEncodedToken + "&folderid=18446744073709551615"},
      {"EU:::" + kToken, "42", kEu, "?access_token=" + kEncodedToken + "&folderid=42"},
  };
  for (const auto& c : cases) {
    // Clears the scripts and the recorded requests, so each case counts only its own traffic.
    fake().reset();
    fake().script(c.host, kPath, json::array({ok(json::array())}));
    auto got = list_pcloud_folder_for_scan(c.token, c.folder_id, "Root");
    ASSERT_TRUE(got) << c.folder_id << ": " << got.error().text;
    const auto seen = fake().requests();
    // Exactly one request: the first host answered, so there is no fallback.
    ASSERT_EQ(seen.size(), 1u) << c.folder_id;
    EXPECT_EQ(seen[0]["host"], c.host);
    EXPECT_EQ(seen[0]["method"], "GET");
    EXPECT_EQ(seen[0]["path"], kPath);
    EXPECT_EQ(seen[0]["rawQuery"], c.query);
    EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + kToken);  // never with the region prefix
  }
}

TEST_F(PcloudScan, IdsThatAreNotDecimalDigitsAreRefusedBeforeAnyRequest) {
  // Each id either could add or change query parameters ('&', '#') or is not plain ASCII digits:
  // spaces, signs, a fraction, hex, a percent escape, or non-ASCII digits. Each one must fail with
  // the id echoed in the text.
  for (const char* bad : {"12&recursive=1", "12&access_token=x", " 12", "12 ", " / ", "-1", "+5", "1.5", "0x10",
                          "12#", "%31", "١٢"}) {
    auto got = list_pcloud_folder_for_scan(kToken, bad, "Root");
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().text, std::string("Invalid pCloud folder id: ") + bad);
  }
  // Checked once after all cases, since none may reach the fake.
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(PcloudScan, MapsTheEntriesOfAReply) {
  // Covers a folder with both ids, a file with a hash, a missing flag, a flag given as 1, a text
  // id, a negative size, and a missing name and id.
  fake().script(kUs, kPath, json::array({ok(json::parse(R"([
      {"isfolder": true, "folderid": 77, "fileid": 5, "name": "Photos", "size": 99,
       "modified": "Thu, 05 Jan 2024 10:00:00 +0000"},
      {"isfolder": false, "fileid": 901, "name": "a b+c.jpg", "size": 1048577,
       "modified": "Sat, 30 Dec 2023 23:59:59 +0000", "hash": 1234},
      {"fileid": 902, "name": "no flag.txt", "size": 3},
      {"isfolder": 1, "fileid": "9", "size": -2},
      {"isfolder": true, "name": "no id"}
    ])"))}));
  auto got = list_pcloud_folder_for_scan(kToken, "", "My pCloud");
  ASSERT_TRUE(got) << got.error().text;
  // The folder takes "folderid" 77 over "fileid" 5, and its size 99 becomes 0. "isfolder": 1 is
  // not true, so that entry is a file. Its text id "9" gives "0", size -2 gives 0, and its missing
  // name gives "Unnamed". No hash is kept. Dates stay unconverted because this calls
  // list_pcloud_folder_for_scan, not list_scan_folder.
  const std::vector<ScanFile> expected{
      {"77", "Photos", "Thu, 05 Jan 2024 10:00:00 +0000", "My pCloud/Photos", std::nullopt, 0, true},
      {"901", "a b+c.jpg", "Sat, 30 Dec 2023 23:59:59 +0000", "My pCloud/a b+c.jpg", std::nullopt, 1048577, false},
      {"902", "no flag.txt", "", "My pCloud/no flag.txt", std::nullopt, 3, false},
      {"0", "Unnamed", "", "My pCloud/Unnamed", std::nullopt, 0, false},
      {"0", "no id", "", "My pCloud/no id", std::nullopt, 0, true},
  };
  EXPECT_EQ(*got, expected);
}

TEST_F(PcloudScan, RepliesWithoutContentsListAnEmptyFolder) {
  // The three shapes are: no "metadata", "metadata" without "contents", and "contents" that is not
  // an array.
  for (const json& reply : {json{{"result", 0}}, json{{"result", 0}, {"metadata", {{"name", "x"}}}},
                            json{{"result", 0}, {"metadata", {{"contents", "x"}}}}}) {
    fake().reset();
    fake().script(kUs, kPath, json::array({{{"status", 200}, {"json", reply}}}));
    auto got = list_pcloud_folder_for_scan(kToken, "7", "Root");
    ASSERT_TRUE(got) << reply.dump();
    EXPECT_TRUE(got->empty());
  }
}

TEST_F(PcloudScan, TheOtherHostIsAskedOnceWhenTheFirstFails) {
  // The token has no region prefix, so the US host is asked first; it refuses here so the EU host
  // must be tried.
  fake().script(kUs, kPath, json::array({refused(2094, "Invalid 'access_token' provided.")}));
  fake().script(kEu, kPath, json::array({ok(json::array({{{"fileid", 1}, {"name", "x"}}}))}));
  auto got = list_pcloud_folder_for_scan(kToken, "3", "Root");
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->size(), 1u);
  const auto seen = fake().requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["host"], kUs);
  EXPECT_EQ(seen[1]["host"], kEu);
  // The fallback sends the same encoded token and folder id to the other host.
  EXPECT_EQ(seen[1]["rawQuery"], "?access_token=" + kEncodedToken + "&folderid=3");
}

TEST_F(PcloudScan, BothHostsFailingGivesTheSecondHostsText) {
  // The first host always refuses in these cases, so each expected text, kind and retry delay
  // comes from the second host alone.
  const struct {
    const char* name;
    json second;
    std::string text;
    ErrorKind kind;
    std::optional<std::chrono::seconds> retry_after;
  } cases[] = {
      {"no folder", refused(2005, "Directory does not exist."),
       "Failed to list pCloud items: result 2005: Directory does not exist.", ErrorKind::not_found, {}},
      {"log-in refused", refused(1000, "Log in required."), "Failed to list pCloud items: result 1000: Log in required.",
       ErrorKind::auth_expired, {}},
      {"token refused", refused(2094, "Invalid 'access_token' provided."),
       "Failed to list pCloud items: result 2094: Invalid 'access_token' provided.", ErrorKind::auth_expired, {}},
      // The rest of the 1000s name an argument the call lacks; the log-in is fine.
      {"argument missing", refused(1002, "No full path or folderid provided."),
       "Failed to list pCloud items: result 1002: No full path or folderid provided.", ErrorKind::permanent, {}},
      {"argument missing, last of its range", refused(1999, "Please provide 'x'."),
       "Failed to list pCloud items: result 1999: Please provide 'x'.", ErrorKind::permanent, {}},
      {"no result", {{"status", 200}, {"json", {{"metadata", json::object()}}}},
       "Failed to list pCloud items: result -1: Unknown error", ErrorKind::permanent, {}},
      {"fraction result", {{"status", 200}, {"json", {{"result", 0.5}}}},
       "Failed to list pCloud items: result -1: Unknown error", ErrorKind::permanent, {}},
      {"server error", {{"status", 502}, {"body", "bad gateway"}}, "Failed to list pCloud items: pCloud API error: HTTP 502",
       ErrorKind::retryable, {}},
      {"throttled", {{"status", 429}, {"headers", {{"Retry-After", "9"}}}, {"body", ""}},
       "Failed to list pCloud items: pCloud API error: HTTP 429", ErrorKind::retry_after, std::chrono::seconds{9}},
      {"not json", {{"status", 200}, {"body", "<html>" + kToken + "</html>"}},
       "Failed to list pCloud items: error decoding response body for url (https://eapi.pcloud.com/listfolder)",
       ErrorKind::permanent, {}},
      {"no reply", {{"drop", true}},
       "Failed to list pCloud items: error sending request for url (https://eapi.pcloud.com/listfolder)",
       ErrorKind::retryable, {}},
  };
  // 1000 and 2094 must give auth_expired and 2005 not_found. A missing result or 0.5 reads as -1.
  // A 429 with Retry-After 9 must give kind retry_after with a 9-second delay.
  for (const auto& c : cases) {
    fake().reset();
    fake().script(kUs, kPath, json::array({refused(2094, "Invalid 'access_token' provided.")}));
    fake().script(kEu, kPath, json::array({c.second}));
    auto got = list_pcloud_folder_for_scan(kToken, "3", "Root");
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text, c.text) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name;
    EXPECT_EQ(got.error().retry_after, c.retry_after) << c.name;
    // The "not json" body carries the raw token, and no failure text may echo the token in either
    // form.
    EXPECT_TRUE(test_support::contains_no_secret(got.error().text, {kToken, kEncodedToken})) << c.name;
    // Two requests in every case: one per host, with no retry on either.
    EXPECT_EQ(fake().requests().size(), 2u) << c.name;
  }
}

}  // namespace
}  // namespace qd::services::pcloud
