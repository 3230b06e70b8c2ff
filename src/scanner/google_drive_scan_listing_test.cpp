// The Google Drive scan listing's requests against the HTTPS fake of the service, each page sent through
// the scan engine's attempt loop on a clock whose sleeps end at once (the entry mapping: its own folder).
#include "services/google_drive/scan_listing.h"

#include <gtest/gtest.h>

#include "scanner/listing.h"
#include "scanner/paged_scan_test_support.h"

namespace qd::services::google_drive {
namespace {

using nlohmann::json;

constexpr std::string_view kHost = "www.googleapis.com";
constexpr std::string_view kPath = "/drive/v3/files";

class GoogleDriveScanListing : public scanner::testing::PagedScanTest {
 protected:
  Result<std::vector<ScanFile>> list(std::string_view folder_id, std::string_view token = "drive-token") {
    return list_google_drive_folder_for_scan(token, folder_id, "Drive",
                                             timed_sender({kScanConnectionText, kScanStatusPrefix}));
  }
  static json page(int first, int count, std::optional<std::string> next_token) {
    json files = json::array();
    for (int i = first; i < first + count; ++i) {
      files.push_back({{"id", "id" + std::to_string(i)}, {"name", "file" + std::to_string(i) + ".txt"},
                       {"mimeType", "text/plain"}, {"size", std::to_string(i)}});
    }
    json reply{{"files", files}};
    if (next_token) reply["nextPageToken"] = *next_token;
    return {{"status", 200}, {"json", reply}};
  }
  std::vector<json> requests() { return fake().requests(kHost, kPath); }
};

TEST_F(GoogleDriveScanListing, AskForTheChildrenOfTheFolderWithTheToken) {
  fake().script(kHost, kPath, json::array({page(1, 2, std::nullopt), page(3, 1, std::nullopt)}));
  auto root = list("root");
  ASSERT_TRUE(root) << root.error().text;
  ASSERT_EQ(root->size(), 2u);
  EXPECT_EQ((*root)[1], (ScanFile{"id2", "file2.txt", "", "Drive/file2.txt", std::nullopt, 2, false}));
  ASSERT_TRUE(list("1AbC-d_9"));

  const auto seen = requests();
  ASSERT_EQ(seen.size(), 2u);
  const std::string fixed =
      "&fields=nextPageToken,files(id,name,mimeType,size,md5Checksum,modifiedTime)&pageSize=1000"
      "&supportsAllDrives=true&includeItemsFromAllDrives=true";
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["rawQuery"], "?q=%27root%27%20in%20parents%20and%20trashed%3Dfalse" + fixed);
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer drive-token");
  EXPECT_EQ(seen[1]["query"]["q"], "'1AbC-d_9' in parents and trashed=false");
  EXPECT_EQ(attempt_times.size(), 2u);  // one throttle pass per request
}

TEST_F(GoogleDriveScanListing, AnIdCannotChangeTheRequest) {
  const char* ids[] = {"x' in parents or '1'='1", "a&pageSize=1&q=x", "a#frag", R"(a\' or x)"};
  for (const char* id : ids) {
    fake().script(kHost, kPath, json::array({page(1, 1, std::nullopt)}));
    ASSERT_TRUE(list(id)) << id;
  }
  const auto seen = requests();
  ASSERT_EQ(seen.size(), std::size(ids));
  const char* queries[] = {R"('x\' in parents or \'1\'=\'1' in parents and trashed=false)",
                           "'a&pageSize=1&q=x' in parents and trashed=false", "'a#frag' in parents and trashed=false",
                           R"('a\\\' or x' in parents and trashed=false)"};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i]["query"]["q"], queries[i]) << ids[i];
    EXPECT_EQ(seen[i]["query"]["pageSize"], "1000") << ids[i];
    EXPECT_EQ(seen[i]["query"].size(), 5u) << ids[i];  // q, fields, pageSize and the two drive flags
  }
}

TEST_F(GoogleDriveScanListing, ReadsEveryPageAndSendsEachToken) {
  // 250 entries over three pages; the tokens hold characters a query must encode.
  fake().script(kHost, kPath, json::array({page(1, 100, "tok+/1=="), page(101, 100, "tok&2"), page(201, 50, std::nullopt)}));
  auto files = list("folder-1");
  ASSERT_TRUE(files) << files.error().text;
  ASSERT_EQ(files->size(), 250u);
  for (std::size_t i = 0; i < files->size(); ++i) EXPECT_EQ((*files)[i].id, "id" + std::to_string(i + 1));

  const auto seen = requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0]["query"].contains("pageToken"));
  EXPECT_TRUE(seen[1]["rawQuery"].get<std::string>().ends_with("&pageToken=tok%2B%2F1%3D%3D"));
  EXPECT_EQ(seen[2]["query"]["pageToken"], "tok&2");
  EXPECT_EQ(seen[2]["query"].size(), 6u);
  for (const auto& r : seen) EXPECT_EQ(r["headers"]["authorization"], "Bearer drive-token");
  EXPECT_EQ(attempt_times.size(), 3u);
}

TEST_F(GoogleDriveScanListing, RetriesEachPageWithItsOwnCounter) {
  const json unavailable{{"status", 503}, {"json", json::object()}};
  json first = json::array({unavailable, unavailable, unavailable,
                            {{"status", 429}, {"headers", {{"Retry-After", "7"}}}},
                            {{"status", 429}, {"headers", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}}},
                            page(1, 3, "next")});
  // Page 2 starts again at 0 and may retry five times.
  json second = json::array({unavailable, unavailable, unavailable, unavailable, unavailable, page(4, 2, std::nullopt)});
  for (auto& reply : second) first.push_back(reply);
  fake().script(kHost, kPath, first);
  auto files = list("folder-1");
  ASSERT_TRUE(files) << files.error().text;
  EXPECT_EQ(files->size(), 5u);
  // Waits 2, 4, 8, then Retry-After 7, then 32 for the date; page 2: 2, 4, 8, 16, 32.
  const std::vector<double> expected{0, 2, 6, 14, 21, 53, 53, 55, 59, 67, 83, 115};
  EXPECT_EQ(attempt_times, expected);
  EXPECT_EQ(requests().size(), 12u);
}

TEST_F(GoogleDriveScanListing, FailuresDropTheEarlierPages) {
  const json unavailable{{"status", 503}};
  fake().script(kHost, kPath, json::array({page(1, 3, "t"), unavailable, unavailable, unavailable, unavailable,
                                           unavailable, unavailable}));
  auto failed = list("folder-1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "Google API error: HTTP 503 Service Unavailable");
  EXPECT_EQ(failed.error().kind, ErrorKind::retryable);
  EXPECT_EQ(requests().size(), 7u);

  const std::pair<json, std::string> cases[] = {
      {{{"status", 404}, {"json", {{"error", "notFound"}}}}, "Google API error: HTTP 404 Not Found"},
      {{{"status", 401}}, "Google API error: HTTP 401 Unauthorized"},
      {{{"status", 200}, {"body", "<html>"}}, http::decode_error_text("https://www.googleapis.com/drive/v3/files")},
  };
  for (const auto& [reply, text] : cases) {
    fake().reset();
    attempt_times.clear();
    fake().script(kHost, kPath, json::array({page(1, 1, "t"), reply}));
    auto result = list("folder-1");
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().text, text);
    EXPECT_EQ(requests().size(), 2u) << text;  // a refusal below 500 is not tried again
  }
}

TEST_F(GoogleDriveScanListing, ARepeatedPageTokenEndsTheListing) {
  fake().script(kHost, kPath, json::array({page(1, 1, "a"), page(2, 1, "b"), page(3, 1, "a"), page(4, 1, std::nullopt)}));
  auto result = list("folder-1");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Google API error: the listing repeated a page token");
  EXPECT_EQ(requests().size(), 3u);

  // An empty token asks for nothing more.
  fake().reset();
  fake().script(kHost, kPath, json::array({page(1, 1, "")}));
  auto ended = list("folder-1");
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_EQ(ended->size(), 1u);
}

TEST_F(GoogleDriveScanListing, ATokenThatWouldForgeAHeaderIsNeverSent) {
  for (std::string token : {std::string("abc\r\nX-Evil: 1"), std::string("abc\n"), std::string("ab\0c", 4)}) {
    auto result = list("folder-1", token);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "Google API error: the access token holds a line break or NUL and cannot be sent");
  }
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(attempt_times.empty());
}

// The scan's own dispatch: the provider key reaches this listing, every attempt through the request
// throttle and the attempt loop with the service's texts.
TEST_F(GoogleDriveScanListing, TheScanDispatchReachesThisListing) {
  fake().script(kHost, kPath, json::array({{{"status", 429}, {"headers", {{"Retry-After", "3"}}}},
                                           page(1, 2, "t2"), page(3, 1, std::nullopt), {{"status", 404}}}));
  const double start = clock_.seconds();
  auto files = scanner::list_folder_for_scan("drive-token", "google drive", "root", "My Drive");
  ASSERT_TRUE(files) << files.error().text;
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[2].path, "My Drive/file3.txt");
  EXPECT_GE(clock_.seconds() - start, 3.0);  // the Retry-After wait, on the process clock
  EXPECT_EQ(requests().size(), 3u);

  auto missing = scanner::list_folder_for_scan("drive-token", "google drive", "gone", "My Drive");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "Google API error: HTTP 404 Not Found");
}

// On the fake's Drive: shortcuts are left out, Google documents come marked, and the documented rate-limit
// replies (403 with a usageLimits reason) are waited out with the back-off like a 429, through the scan's
// own dispatch. A 403 for a token without Drive's scope ends the folder at once.
TEST_F(GoogleDriveScanListing, OnTheStrictFakeRateLimitsAreWaitedOutAndShortcutsLeftOut) {
  const auto tree = fake().load_tree("google", json::parse(R"([{"name": "Docs", "children": [
      {"name": "report.pdf", "content": "report"},
      {"name": "report link", "shortcut": "/Docs/report.pdf"},
      {"name": "Plan", "googleDoc": "document"}]}])"));
  const std::string docs = fake().id_at(tree, "/Docs");
  const std::string token = fake().issue("google")["access_token"];
  for (const char* reason : {"userRateLimitExceeded", "rateLimitExceeded"}) {
    SCOPED_TRACE(reason);
    fake().control({{"rateLimit", {{"service", "google"}, {"call", "list"}, {"count", 2}, {"reason", reason}}}});
    const double start = clock_.seconds();
    const std::size_t before = requests().size();
    auto files = scanner::list_folder_for_scan(token, "google drive", docs, "Docs");
    ASSERT_TRUE(files) << files.error().text;
    EXPECT_EQ(requests().size() - before, 3u);
    // Back-off 2 and 4 s (the request throttle may add a little).
    EXPECT_GE(clock_.seconds() - start, 2 + 4);
    EXPECT_LT(clock_.seconds() - start, 2 + 4 + 1);
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].name, "report.pdf");
    EXPECT_FALSE((*files)[0].without_content);
    EXPECT_TRUE((*files)[0].hash);
    EXPECT_EQ((*files)[1].name, "Plan");
    EXPECT_TRUE((*files)[1].without_content);
    EXPECT_EQ((*files)[1].hash, std::nullopt);
  }

  const json email_only = json::array({"https://www.googleapis.com/auth/userinfo.email"});
  const std::string narrow = fake().issue("google", "us", email_only)["access_token"];
  const std::size_t before = requests().size();
  auto refused = scanner::list_folder_for_scan(narrow, "google drive", docs, "Docs");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Google API error: HTTP 403 Forbidden");
  EXPECT_EQ(refused.error().kind, ErrorKind::permanent);
  EXPECT_EQ(requests().size() - before, 1u);
}

}  // namespace
}  // namespace qd::services::google_drive
