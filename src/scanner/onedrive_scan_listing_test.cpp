// The OneDrive scan listing's requests against the HTTPS fake of Microsoft Graph, each page sent through
// the scan engine's attempt loop on a clock whose sleeps end at once (the entry mapping: its own folder).
#include "services/onedrive/scan_listing.h"

#include <gtest/gtest.h>

#include "scanner/listing.h"
#include "scanner/paged_scan_test_support.h"

namespace qd::services::onedrive {
namespace {

using nlohmann::json;

// The fake keys both its scripted replies and its recorded requests by this host and a path.
constexpr std::string_view kHost = "graph.microsoft.com";

// The fixture's time is virtual: `attempt_times` gets one entry per attempt, measured from when
// the sender was made, and back-off sleeps return at once.
class OneDriveScanListing : public scanner::testing::PagedScanTest {
 protected:
  // The scan root is named "OneDrive", so each item's path is that name joined to the item's name,
  // as in "OneDrive/n250" below.
  Result<std::vector<ScanFile>> list(std::string_view folder_id, std::string_view token = "graph-token") {
    return list_onedrive_folder_for_scan(token, folder_id, "OneDrive",
                                         timed_sender({kScanConnectionText, kScanStatusPrefix}));
  }
  // Takes the id already percent-encoded, because the fake matches the path as sent: the listing
  // asked for "01ABC!12" requests "01ABC%2112".
  static std::string path_of(std::string_view encoded_id) {
    return "/v1.0/me/drive/items/" + std::string(encoded_id) + "/children";
  }
  // Builds a scripted 200 reply holding `count` files numbered from `first`, each with id "ID<i>",
  // name "n<i>", size i and sha1 "H<i>"; page(101, 100, …) gives ID101 to ID200. Without
  // `next_link` the reply carries no @odata.nextLink, which marks the last page.
  static json page(int first, int count, std::optional<std::string> next_link) {
    json value = json::array();
    for (int i = first; i < first + count; ++i) {
      value.push_back({{"id", "ID" + std::to_string(i)}, {"name", "n" + std::to_string(i)}, {"size", i},
                       {"file", {{"hashes", {{"sha1Hash", "H" + std::to_string(i)}}}}}});
    }
    json reply{{"value", value}};
    if (next_link) reply["@odata.nextLink"] = *next_link;
    return {{"status", 200}, {"json", reply}};
  }
};

TEST_F(OneDriveScanListing, FollowsNextLinksOnGraphAndReadsEveryPage) {
  const std::string path = path_of("01ABC%2112");
  // The next links carry a query of their own (only $select=id plus a skiptoken), so the test can
  // tell whether the listing requests the link as given or rebuilds its first query.
  const std::string next = "https://graph.microsoft.com" + path + "?$select=id&$skiptoken=";
  // 100 + 100 + 50 items over three pages, so a complete read gives 250 files, ending with item
  // 250.
  fake().script(kHost, path, json::array({page(1, 100, next + "p2"), page(101, 100, next + "p3"),
                                          page(201, 50, std::nullopt)}));
  auto files = list("01ABC!12");
  ASSERT_TRUE(files) << files.error().text;
  ASSERT_EQ(files->size(), 250u);
  EXPECT_EQ(files->back(), (ScanFile{"ID250", "n250", "", "OneDrive/n250", "H250", 250, false}));

  const auto seen = fake().requests(kHost, path);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["rawQuery"], "?$select=id,name,size,folder,file,package,lastModifiedDateTime");
  EXPECT_EQ(seen[1]["rawQuery"], "?$select=id&$skiptoken=p2");  // the next link unchanged
  EXPECT_EQ(seen[2]["rawQuery"], "?$select=id&$skiptoken=p3");
  for (const auto& r : seen) EXPECT_EQ(r["headers"]["authorization"], "Bearer graph-token");
  // No page failed, so each of the three requests took exactly one attempt.
  EXPECT_EQ(attempt_times.size(), 3u);  // one throttle pass per request
}

TEST_F(OneDriveScanListing, ALinkOffGraphOrSeenBeforeIsNeverFollowed) {
  const std::string path = path_of("F");
  // Each link differs from an accepted one in one point: a host that only starts with the Graph
  // name, another host, plain http, userinfo before the host, an explicit port, a line break in
  // the query, or no link at all.
  const std::string links[] = {
      "https://graph.microsoft.com.evil.example/v1.0/me/drive/items/F/children",
      "https://evil.example/v1.0/me/drive/items/F/children",
      "http://graph.microsoft.com/v1.0/me/drive/items/F/children",
      "https://graph.microsoft.com@evil.example/v1.0/me/drive/items/F/children",
      "https://graph.microsoft.com:8443/v1.0/me/drive/items/F/children",
      "https://graph.microsoft.com/v1.0/me/drive/items/F/children?a=\r\nX-Evil: 1",
      "",
  };
  for (const auto& link : links) {
    fake().reset();
    fake().script(kHost, path, json::array({page(1, 2, link), page(3, 1, std::nullopt)}));
    auto result = list("F");
    // The whole listing fails, so the two items already read from the first page are not returned.
    ASSERT_FALSE(result) << link;
    EXPECT_EQ(result.error().text, "OneDrive API error: the next page link leaves Microsoft Graph") << link;
    // Only the first page was requested: a refused link is never fetched.
    EXPECT_EQ(fake().requests().size(), 1u) << link;
  }

  fake().reset();
  const std::string again = "https://graph.microsoft.com" + path + "?$skiptoken=a";
  // The first and second pages both point at the same link, so the listing stops when the second
  // page repeats it and never asks for the third.
  fake().script(kHost, path, json::array({page(1, 1, again), page(2, 1, again), page(3, 1, std::nullopt)}));
  auto repeated = list("F");
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().text, "OneDrive API error: the listing repeated a next page link");
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(OneDriveScanListing, TransportFailuresAndRefusalsGiveTheServiceTexts) {
  const std::string path = path_of("F");
  const json drop{{"drop", true}};
  // Six dropped connections come before the good page, and the attempt loop gives up after its
  // sixth attempt, so the good page is never reached.
  fake().script(kHost, path, json::array({drop, drop, drop, drop, drop, drop, page(1, 1, std::nullopt)}));
  auto unreachable = list("F");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().text, "Failed to connect to OneDrive API");
  EXPECT_EQ(unreachable.error().kind, ErrorKind::retryable);
  // The gaps between attempts are 2, 4, 8, 16 and 32 seconds: the wait doubles after each failure,
  // starting from 2.
  EXPECT_EQ(attempt_times, (std::vector<double>{0, 2, 6, 14, 30, 62}));

  // A failure on a later page drops the items of the earlier ones.
  fake().reset();
  // The first page succeeds and points on to a second page, which is refused with 404.
  fake().script(kHost, path, json::array({page(1, 5, "https://graph.microsoft.com" + path + "?$skiptoken=2"),
                                          {{"status", 404}, {"json", {{"error", {{"code", "itemNotFound"}}}}}}}));
  auto missing = list("F");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "OneDrive API error: HTTP 404 Not Found");
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_EQ(fake().requests().size(), 2u);

  fake().reset();
  fake().script(kHost, path, json::array({{{"status", 429}, {"headers", {{"Retry-After", "7.5"}}}},
                                          {{"status", 502}, {"headers", {{"Retry-After", "+3"}}}},
                                          {{"status", 200}, {"body", "not json"}}}));
  // Earlier runs in this test already filled `attempt_times`; clearing it makes this run's times
  // start from an empty list.
  attempt_times.clear();
  auto garbled = list("F");
  ASSERT_FALSE(garbled);
  // A 200 whose body is not JSON ends the listing on that attempt, with the HTTP layer's decode
  // text for the full request URL.
  EXPECT_EQ(garbled.error().text, http::decode_error_text("https://graph.microsoft.com" + path));
  // After the 429 the default 2-second wait is used. After the 502 the wait is 3 seconds, so the
  // third attempt comes at 2 + 3 = 5.
  EXPECT_EQ(attempt_times, (std::vector<double>{0, 2, 5}));  // "7.5" is no number of seconds; "+3" is

  // A token containing CR LF or a NUL byte is refused before any request is made.
  for (std::string token : {std::string("t\r\nX-Evil: 1"), std::string("t\0", 2)}) {
    auto refused = list("F", token);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "OneDrive API error: the access token holds a line break or NUL and cannot be sent");
  }
  // These are the three requests of the garbled run since the last reset; the two refused tokens
  // added none.
  EXPECT_EQ(fake().requests().size(), 3u);
}

// The scan's own dispatch: the provider key reaches this listing, every attempt through the request
// throttle and the attempt loop with the service's texts.
TEST_F(OneDriveScanListing, TheScanDispatchReachesThisListing) {
  const std::string path = path_of("root");
  // The third reply, the 403, is left queued for the second dispatch call below.
  fake().script(kHost, path, json::array({{{"status", 503}}, page(1, 2, std::nullopt), {{"status", 403}}}));
  // Going through the scan's dispatch with the provider key "onedrive": the 503 is retried and the
  // page is then read.
  auto files = scanner::list_folder_for_scan("graph-token", "onedrive", "root", "OneDrive");
  ASSERT_TRUE(files) << files.error().text;
  EXPECT_EQ(files->size(), 2u);
  EXPECT_EQ(fake().requests(kHost, path).size(), 2u);

  // The second call gets the queued 403, which is not retried.
  auto refused = scanner::list_folder_for_scan("graph-token", "onedrive", "root", "OneDrive");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "OneDrive API error: HTTP 403 Forbidden");
}

// On the fake's Graph: a OneNote package is neither file nor folder and stays out of the scan, and the
// documented 429 with Retry-After is waited out for that long, through the scan's own dispatch. A token
// without a Files scope is refused at once.
TEST_F(OneDriveScanListing, OnTheStrictFakePackagesAreLeftOutAndA429IsWaitedOut) {
  // An item with only a `package` facet is left out of the scan; one with a `file` facet is
  // scanned.
  EXPECT_FALSE(is_scanned(json::parse(R"({"id": "N", "package": {"type": "oneNote"}})")));
  EXPECT_TRUE(is_scanned(json::parse(R"({"id": "F", "file": {}})")));

  const auto tree = fake().load_tree("onedrive", json::parse(R"([{"name": "Docs", "children": [
      {"name": "Notes", "package": "oneNote"}, {"name": "a.txt", "content": "alpha"},
      {"name": "Sub", "children": []}]}])"));
  const std::string docs = fake().id_at(tree, "/Docs");
  const std::string token = fake().issue("onedrive")["access_token"];
  // Makes the fake's first list call on onedrive answer 429 with a Retry-After of 9 seconds.
  fake().control({{"rateLimit", {{"service", "onedrive"}, {"call", "list"}, {"count", 1}, {"retryAfter", 9}}}});
  const double start = clock_.seconds();
  auto files = scanner::list_folder_for_scan(token, "onedrive", docs, "Docs");
  ASSERT_TRUE(files) << files.error().text;
  // The virtual clock advanced by the Retry-After value, not by the 2-second default. The upper
  // bound of 10 rules out extra waits.
  EXPECT_GE(clock_.seconds() - start, 9);
  EXPECT_LT(clock_.seconds() - start, 10);
  // Only "a.txt" and "Sub" come back, in that order; the OneNote package "Notes" is left out.
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].name, "a.txt");
  EXPECT_TRUE((*files)[0].hash);
  EXPECT_EQ((*files)[1].name, "Sub");
  EXPECT_TRUE((*files)[1].is_folder);

  // Issues a token whose only scope is User.Read, so the Graph fake refuses the listing.
  const std::string narrow = fake().issue("onedrive", "us", json::array({"User.Read"}))["access_token"];
  auto refused = scanner::list_folder_for_scan(narrow, "onedrive", docs, "Docs");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "OneDrive API error: HTTP 403 Forbidden");
}

}  // namespace
}  // namespace qd::services::onedrive
