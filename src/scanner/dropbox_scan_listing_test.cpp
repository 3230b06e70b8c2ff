// The Dropbox scan listing against the HTTPS fake, each page through the scan's attempt loop on a clock
// whose back-off waits end at once.
#include "services/dropbox/scan_listing.h"

#include <gtest/gtest.h>

#include <atomic>

#include "scanner/listing.h"
#include "scanner/paged_scan_test_support.h"

namespace qd::services::dropbox {
namespace {

using nlohmann::json;

constexpr std::string_view kHost = "api.dropboxapi.com";
constexpr std::string_view kListPath = "/2/files/list_folder";
constexpr std::string_view kContinuePath = "/2/files/list_folder/continue";
const std::string kToken = "sl.dropbox-scan-token+/=";

class DropboxScan : public scanner::testing::PagedScanTest {
 protected:
  Result<std::vector<ScanFile>> list(std::string_view folder_id, std::string_view label = "Root") {
    return list_dropbox_folder_for_scan(kToken, folder_id, label,
                                        timed_sender({kScanConnectionText, kScanStatusPrefix}, &cancel_));
  }
  static json page(json entries, std::optional<std::string> cursor, bool has_more) {
    json reply{{"entries", std::move(entries)}, {"has_more", has_more}};
    if (cursor) reply["cursor"] = *cursor;
    return {{"status", 200}, {"json", reply}};
  }
  static json files(int from, int count) {
    json out = json::array();
    for (int i = from; i < from + count; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      out.push_back({{".tag", "file"}, {"name", name}, {"path_lower", "/docs/" + name}, {"size", i}});
    }
    return out;
  }

  std::atomic<bool> cancel_{false};
};

TEST_F(DropboxScan, RootAndFolderRequestsCarryTheExactBody) {
  for (const char* root : {"/", ""}) {
    fake().reset();
    fake().script(kHost, kListPath, json::array({page(json::array(), "c", false)}));
    ASSERT_TRUE(list(root)) << root;
    const auto seen = fake().requests(kHost, kListPath);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["body"], R"({"include_deleted":false,"include_media_info":false,"path":"","recursive":false})");
    EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + kToken);
    EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
  }
  // A folder id travels as one JSON text, whatever it holds.
  fake().reset();
  fake().script(kHost, kListPath, json::array({page(json::array(), std::nullopt, false)}));
  ASSERT_TRUE(list(R"(/work/a "b", "recursive": true)"));
  const auto seen = fake().requests(kHost, kListPath);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["body"],
            R"({"include_deleted":false,"include_media_info":false,"path":"/work/a \"b\", \"recursive\": true",)"
            R"("recursive":false})");
  EXPECT_EQ(attempt_times.size(), 3u);  // one throttle pass per request
}

TEST_F(DropboxScan, MapsTheEntriesOfAReply) {
  fake().script(kHost, kListPath, json::array({page(json::parse(R"([
      {".tag": "folder", "name": "Work", "path_lower": "/docs/work", "id": "id:1", "content_hash": "ignored"},
      {".tag": "file", "name": "A b.jpg", "path_lower": "/docs/a b.jpg", "size": 1048577,
       "server_modified": "2023-04-05T06:07:08Z", "content_hash": "9f86d081884c7d65"},
      {".tag": "file", "name": "no hash.txt", "path_lower": "/docs/no hash.txt", "size": 0},
      {"size": -3, "content_hash": 5, "server_modified": 7},
      "not an object"
    ])"), std::nullopt, false)}));
  auto got = list("/docs", "Docs");
  ASSERT_TRUE(got) << got.error().text;
  const std::vector<ScanFile> expected{
      {"/docs/work", "Work", "", "Docs/Work", std::nullopt, 0, true},
      {"/docs/a b.jpg", "A b.jpg", "2023-04-05T06:07:08Z", "Docs/A b.jpg", "9f86d081884c7d65", 1048577, false},
      {"/docs/no hash.txt", "no hash.txt", "", "Docs/no hash.txt", std::nullopt, 0, false},
      {"", "Unnamed", "", "Docs/Unnamed", std::nullopt, 0, false},
      {"", "Unnamed", "", "Docs/Unnamed", std::nullopt, 0, false},
  };
  EXPECT_EQ(*got, expected);
}

TEST_F(DropboxScan, TwoHundredFiftyEntriesOverTwoPagesComeWhole) {
  const std::string cursor = R"(AAH4f"/+=\x)";
  fake().script(kHost, kListPath, json::array({page(files(0, 150), cursor, true)}));
  // has_more false ends the listing even with a cursor present.
  fake().script(kHost, kContinuePath, json::array({page(files(150, 100), "next", false)}));
  auto got = list("/docs");
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->size(), 250u);
  for (std::size_t i = 0; i < got->size(); ++i) {
    EXPECT_EQ((*got)[i].id, "/docs/f" + std::to_string(i) + ".txt");
    EXPECT_EQ((*got)[i].size, i);
  }
  const auto next = fake().requests(kHost, kContinuePath);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0]["body"], json({{"cursor", cursor}}).dump());
  EXPECT_EQ(next[0]["headers"]["authorization"], "Bearer " + kToken);
  EXPECT_EQ(fake().requests().size(), 2u);
  EXPECT_EQ(attempt_times.size(), 2u);  // every page passes the throttle
}

TEST_F(DropboxScan, RetriesThroughTheAttemptLoop) {
  // A 429 with Retry-After 7 waits 7 s; a later 503 waits 2^count; each page starts its count again.
  fake().script(kHost, kListPath,
                json::array({{{"status", 429}, {"headers", {{"Retry-After", "7"}}}, {"json", json::object()}},
                             {{"status", 503}, {"body", "busy"}},
                             page(files(0, 1), "c1", true)}));
  fake().script(kHost, kContinuePath, json::array({{{"drop", true}}, page(files(1, 1), std::nullopt, false)}));
  auto got = list("/docs");
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->size(), 2u);
  EXPECT_EQ(clock_.seconds(), 7 + 4 + 2);
  EXPECT_EQ(attempt_times.size(), 5u);
}

TEST_F(DropboxScan, FailuresEndTheWholeFolderWithTheirText) {
  const struct {
    const char* name;
    json first;
    json second;  // replies of the continue request
    std::string text;
    ErrorKind kind;
  } cases[] = {
      {"conflict", json::array({{{"status", 409}, {"json", {{"error_summary", "path/not_found/"}}}}}), json::array(),
       "Dropbox API error: HTTP 409 Conflict", ErrorKind::permanent},
      {"expired", json::array({{{"status", 401}, {"json", {{"error_summary", "expired_access_token/"}}}}}),
       json::array(), "Dropbox API error: HTTP 401 Unauthorized", ErrorKind::auth_expired},
      {"six 503", json::array({{{"status", 503}}, {{"status", 503}}, {{"status", 503}}, {{"status", 503}},
                               {{"status", 503}}, {{"status", 503}}}),
       json::array(), "Dropbox API error: HTTP 503 Service Unavailable", ErrorKind::retryable},
      {"six drops", json::array({{{"drop", true}}, {{"drop", true}}, {{"drop", true}}, {{"drop", true}},
                                 {{"drop", true}}, {{"drop", true}}}),
       json::array(), "Failed to connect to Dropbox API", ErrorKind::retryable},
      {"not json", json::array({{{"status", 200}, {"body", "<html>" + kToken}}}), json::array(),
       "error decoding response body for url (https://api.dropboxapi.com/2/files/list_folder)", ErrorKind::permanent},
      {"more without cursor", json::array({page(files(0, 3), std::nullopt, true)}), json::array(),
       "Dropbox API error: the listing asks for more entries but gives no cursor", ErrorKind::permanent},
      {"empty cursor", json::array({page(files(0, 3), "", true)}), json::array(),
       "Dropbox API error: the listing asks for more entries but gives no cursor", ErrorKind::permanent},
      {"same cursor twice", json::array({page(files(0, 3), "c1", true)}),
       json::array({page(files(3, 3), "c2", true), page(files(6, 3), "c1", true)}),
       "Dropbox API error: the listing gives the same cursor twice", ErrorKind::permanent},
      {"second page refused", json::array({page(files(0, 3), "c1", true)}),
       json::array({{{"status", 400}, {"body", "Error in call to API function: bad cursor"}}}),
       "Dropbox API error: HTTP 400 Bad Request", ErrorKind::permanent},
  };
  for (const auto& c : cases) {
    fake().reset();
    fake().script(kHost, kListPath, c.first);
    if (!c.second.empty()) fake().script(kHost, kContinuePath, c.second);
    auto got = list("/docs");
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text, c.text) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name;
    EXPECT_TRUE(test_support::contains_no_secret(got.error().text, {kToken})) << c.name;
  }
}

TEST_F(DropboxScan, TheScanDispatchSendsEveryPageThroughTheAttemptLoop) {
  fake().script(kHost, kListPath,
                json::array({{{"status", 500}, {"body", ""}}, page(files(0, 2), "c1", true)}));
  fake().script(kHost, kContinuePath, json::array({page(files(2, 1), std::nullopt, false)}));
  auto got = scanner::list_folder_for_scan(kToken, "dropbox", "", "Dropbox");
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[2].path, "Dropbox/f2.txt");
  EXPECT_EQ(fake().requests().size(), 3u);
  EXPECT_GE(clock_.seconds(), 2);  // the 500 was waited out
}

// On the fake's Dropbox: a rate-limited folder is waited out and scanned whole through the scan's own
// dispatch; a token whose sign-in did not ask for files.metadata.read gets the service's missing_scope.
TEST_F(DropboxScan, OnTheStrictFakeARateLimitedFolderIsWaitedOutAndScanned) {
  fake().load_tree("dropbox", json::parse(R"([{"name": "Docs", "children": [
      {"name": "a.txt", "content": "alpha"}, {"name": "b.txt", "content": "bravo"}]}])"));
  fake().control({{"pageSize", {{"dropbox", 1}}}});
  const std::string token = fake().issue("dropbox")["access_token"];
  fake().control({{"rateLimit", {{"service", "dropbox"}, {"call", "list"}, {"count", 2}, {"retryAfter", 5}}}});
  const double start = clock_.seconds();
  auto files = scanner::list_folder_for_scan(token, "dropbox", "/docs", "Docs");
  ASSERT_TRUE(files) << files.error().text;
  EXPECT_GE(clock_.seconds() - start, 10);
  EXPECT_LT(clock_.seconds() - start, 11);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[1].path, "Docs/b.txt");
  EXPECT_EQ(fake().requests(kHost, kListPath).size() + fake().requests(kHost, kContinuePath).size(), 4u);

  const std::string narrow = fake().issue("dropbox", "us", json::array({"account_info.read"}))["access_token"];
  auto refused = scanner::list_folder_for_scan(narrow, "dropbox", "/docs", "Docs");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Dropbox API error: HTTP 401 Unauthorized");
}

}  // namespace
}  // namespace qd::services::dropbox
