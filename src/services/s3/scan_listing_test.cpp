// The S3 scan listing: folder-id forms, field mapping and paging against a scripted S3 endpoint on
// loopback, and the real s3rver peer (QD_PEER_S3_ENDPOINT) for a bucket of 2,500 objects.
#include "services/s3/scan_listing.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <functional>

#include "platform/s3/client.h"
#include "platform/s3/s3_peer_test_support.h"
#include "platform/s3/xml.h"
#include "services/scripted_http_test_support.h"
#include "test_support.h"

namespace qd::services::s3 {
namespace {


// Builds a ListObjectsV2 reply for the bucket "photos". It adds NextContinuationToken only for a
// non-empty token, so a truncated page can come without one, and it pastes `contents` raw between
// the header and the closing tag.
std::string page_xml(const std::string& contents, bool truncated, const std::string& next_token = {}) {
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)";
  xml += "<Name>photos</Name><IsTruncated>" + std::string(truncated ? "true" : "false") + "</IsTruncated>";
  if (!next_token.empty()) xml += "<NextContinuationToken>" + next_token + "</NextContinuationToken>";
  return xml + contents + "</ListBucketResult>";
}

// The ETag goes in verbatim so a test can pass quoted or entity-escaped text, and it is left out
// when empty. Every object shares one LastModified with milliseconds, which the listing gives back
// as "2024-03-05T09:05:03Z".
std::string object_xml(const std::string& key, std::uint64_t size, const std::string& etag = {}) {
  std::string xml = "<Contents><Key>" + key + "</Key><LastModified>2024-03-05T09:05:03.000Z</LastModified>";
  if (!etag.empty()) xml += "<ETag>" + etag + "</ETag>";
  return xml + "<Size>" + std::to_string(size) + "</Size></Contents>";
}

// An S3 endpoint on loopback whose replies a test scripts.
class ScriptedS3 : public testing::ScriptedHttpTest {
 protected:
  // The endpoint is the loopback server's base URL, so every request lands in the script.
  S3Account account() const { return {"AKIDEXAMPLE", "test-secret-1", url("")}; }
};

TEST_F(ScriptedS3, FolderIdsPickTheLevel) {
  script([](const std::string& target, int, httplib::Response& response) {
    if (target == "/") {
      response.set_content(R"(<ListAllMyBucketsResult><Buckets><Bucket><Name>photos</Name></Bucket><Bucket/>)"
                           R"(</Buckets></ListAllMyBucketsResult>)",
                           "application/xml");
    } else {
      response.set_content(page_xml(object_xml("a.jpg", 3), false), "application/xml");
    }
  });
  // None of these ids lists anything. "photos" lacks the prefix, "bucket:" and "bucket:bucket:"
  // strip to an empty name, and "Bucket:photos" and "bucke" fail the case-sensitive prefix test.
  for (const char* id : {"photos", "bucket:", "bucket:bucket:", "Bucket:photos", "bucke"}) {
    auto files = list_s3_folder_for_scan(account(), id, "label");
    ASSERT_TRUE(files) << id << ": " << files.error().text;
    EXPECT_TRUE(files->empty()) << id;
  }
  // Those ids also send no request at all; reading targets() here empties the record for the next
  // checks.
  EXPECT_TRUE(targets().empty());

  for (const char* root : {"", "/"}) {
    auto buckets = list_s3_folder_for_scan(account(), root, "ignored");
    ASSERT_TRUE(buckets) << buckets.error().text;
    // The empty <Bucket/> becomes "Unknown". A bucket folder's path is the bare bucket name,
    // whatever the label, with no date, no hash and size 0.
    const std::vector<ScanFile> expected = {
        {"bucket:photos", "photos", "", "photos", std::nullopt, 0, true},
        {"bucket:Unknown", "Unknown", "", "Unknown", std::nullopt, 0, true}};
    EXPECT_EQ(*buckets, expected);
  }
  // Each root listing costs exactly one GET of "/".
  EXPECT_EQ(targets(), (std::vector<std::string>{"/", "/"}));

  // Every leading "bucket:" is removed, so this lists "photos", and the file id is built from the
  // bucket name rather than the label.
  auto files = list_s3_folder_for_scan(account(), "bucket:bucket:photos", "photos");
  ASSERT_TRUE(files) << files.error().text;
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].id, "photos:::a.jpg");
  EXPECT_EQ(targets(), (std::vector<std::string>{"/photos?list-type=2"}));
}

TEST_F(ScriptedS3, ObjectsBecomeFilesAcrossPages) {
  // The first page is truncated with a token holding "/", "+" and "=". It also carries an
  // entity-escaped quoted ETag, a "dir/" key and a Contents without a Key, which is dropped.
  script([](const std::string&, int call, httplib::Response& response) {
    if (call == 0) {
      response.set_content(
          page_xml(object_xml("2020/a.jpg", 21, "&quot;9da5&quot;") + object_xml("dir/", 0, "\"d41d\"") +
                       "<Contents><Size>4</Size></Contents>",
                   true, "t/1+=="),
          "application/xml");
    } else {
      // For the ETag "a"b", only the outer quotes are stripped, leaving a"b. A missing ETag, or ""
      // stripped to empty, gives no hash, and an entry without LastModified or Size gives an empty
      // date and size 0.
      response.set_content(page_xml(object_xml("x\"y\".txt", 7, "\"a\"b\"") + object_xml("none.txt", 1) +
                                        object_xml("empty-etag.txt", 2, "\"\"") +
                                        "<Contents><Key>no-size.txt</Key></Contents>",
                                    false),
                           "application/xml");
    }
  });
  // The folder label "My S3/photos" becomes the prefix of every path, joined to the key with "/".
  auto files = list_s3_folder_for_scan(account(), "bucket:photos", "My S3/photos");
  ASSERT_TRUE(files) << files.error().text;
  const std::vector<ScanFile> expected = {
      {"photos:::2020/a.jpg", "2020/a.jpg", "2024-03-05T09:05:03Z", "My S3/photos/2020/a.jpg", "9da5", 21,
       false},
      // A folder marker object is a file like any other.
      {"photos:::dir/", "dir/", "2024-03-05T09:05:03Z", "My S3/photos/dir/", "d41d", 0, false},
      {"photos:::x\"y\".txt", "x\"y\".txt", "2024-03-05T09:05:03Z", "My S3/photos/x\"y\".txt", "a\"b", 7,
       false},
      {"photos:::none.txt", "none.txt", "2024-03-05T09:05:03Z", "My S3/photos/none.txt", std::nullopt, 1,
       false},
      {"photos:::empty-etag.txt", "empty-etag.txt", "2024-03-05T09:05:03Z", "My S3/photos/empty-etag.txt",
       std::nullopt, 2, false},
      {"photos:::no-size.txt", "no-size.txt", "", "My S3/photos/no-size.txt", std::nullopt, 0, false},
  };
  EXPECT_EQ(*files, expected);
  // The token goes back percent-encoded, in the signed order.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/photos?list-type=2",
                                                 "/photos?continuation-token=t%2F1%2B%3D%3D&list-type=2"}));
}

TEST_F(ScriptedS3, BrokenPagingFailsTheWholeBucket) {
  // `requests` is how many GETs the endpoint saw before the listing gave up.
  struct Case {
    const char* what;
    std::function<void(int call, httplib::Response&)> reply;
    std::size_t max_pages;
    std::string text;
    ErrorKind kind;
    std::size_t requests;
  };
  // A one-object page that claims more follows, with the given token (an empty one means no
  // token).
  auto truncated = [](const std::string& token) { return page_xml(object_xml("a", 1), true, token); };
  const Case cases[] = {
      {"second page refused",
       [&](int call, httplib::Response& r) {
         // The first page succeeds, then a 503 SlowDown gives "service error" of kind retryable
         // after two requests, and the first page's object is not returned.
         if (call == 0) return r.set_content(truncated("t1"), "application/xml");
         r.status = 503;
         r.set_content("<Error><Code>SlowDown</Code><Message>Reduce your request rate.</Message></Error>",
                       "application/xml");
       },
       kMaxListingPages, "Failed to list objects in bucket photos: service error", ErrorKind::retryable, 2},
      {"truncated without a token",
       [&](int, httplib::Response& r) { r.set_content(truncated(""), "application/xml"); }, kMaxListingPages,
       "Failed to list objects in bucket photos: response error", ErrorKind::permanent, 1},
      {"token repeated",
       [&](int call, httplib::Response& r) {
         // Calls 0 and 1 send t0 and t1, then call 2 sends t0 again, so the repeat is caught after
         // the third request.
         r.set_content(truncated(call < 2 ? "t" + std::to_string(call) : "t0"), "application/xml");
       },
       kMaxListingPages, "Failed to list objects in bucket photos: response error", ErrorKind::permanent, 3},
      {"more pages than the cap",
       [&](int call, httplib::Response& r) {
         // Every token is new, so only max_pages = 4 ends this listing, after exactly four
         // requests.
         r.set_content(truncated("t" + std::to_string(call)), "application/xml");
       },
       4, "Failed to list objects in bucket photos: response error", ErrorKind::permanent, 4},
      {"not an object list",
       [&](int, httplib::Response& r) { r.set_content("<html>hello</html>", "text/html"); }, kMaxListingPages,
       "Failed to list objects in bucket photos: response error", ErrorKind::permanent, 1},
  };
  for (const auto& c : cases) {
    // The case is captured by reference and read only while the listing runs inside this
    // iteration.
    script([&](const std::string&, int call, httplib::Response& r) { c.reply(call, r); });
    auto files = list_s3_folder_for_scan(account(), "bucket:photos", "photos", c.max_pages);
    ASSERT_FALSE(files) << c.what;
    EXPECT_EQ(files.error().text, c.text) << c.what;
    EXPECT_EQ(files.error().kind, c.kind) << c.what;
    // Reading targets() also restarts the call numbers, so the next case's script sees call 0
    // first.
    EXPECT_EQ(targets().size(), c.requests) << c.what;
  }
}

// A refused bucket list keeps its fixed text, with no error kind appended, while the 403 is still
// kept as a permanent error.
TEST_F(ScriptedS3, RefusedBucketListShowsItsFixedText) {
  script([](const std::string&, int, httplib::Response& r) {
    r.status = 403;
    r.set_content("<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>",
                  "application/xml");
  });
  auto buckets = list_s3_folder_for_scan(account(), "/", "");
  ASSERT_FALSE(buckets);
  EXPECT_EQ(buckets.error().text, "Failed to list S3 buckets");
  EXPECT_EQ(buckets.error().kind, ErrorKind::permanent);
}

TEST(S3ScanPeer, RootListsBucketsAndABucketListsAllItsObjects) {
  QD_REQUIRE_S3_PEER(peer, "QD_PEER_S3_ENDPOINT");
  qd::s3::testing::TestBucket bucket(peer);
  ASSERT_TRUE(bucket.created());
  // These keys need percent-encoding in a request URL, so they check that keys come back
  // unchanged.
  const std::vector<std::string> awkward = {"sp ace/a+b.txt", "100% #1.txt", "\xC3\xA9t\xC3\xA9.txt"};
  // 2,497 objects under "many/" plus the three keys above make 2,500.
  ASSERT_TRUE(bucket.put_many("many/", 2500 - awkward.size()));
  for (const auto& key : awkward) ASSERT_TRUE(bucket.put(key, "0"));
  const S3Account account{peer.key, peer.secret, peer.endpoint};

  auto root = list_s3_folder_for_scan(account, "/", "");
  ASSERT_TRUE(root) << root.error().text;
  const ScanFile folder{"bucket:" + bucket.name(), bucket.name(), "", bucket.name(), std::nullopt, 0, true};
  EXPECT_NE(std::ranges::find(*root, folder), root->end());

  // The service's own page size splits the bucket: 1000, 1000 and 500 objects.
  auto first_page = qd::s3::Client(client_config(account)).list_objects_v2(bucket.name(), std::nullopt);
  // The check goes straight through the client, so the listing below is known to span several
  // pages.
  ASSERT_TRUE(first_page) << first_page.error().text();
  EXPECT_EQ(first_page->objects.size(), 1000u);
  EXPECT_TRUE(first_page->truncated);

  auto files = list_s3_folder_for_scan(account, "bucket:" + bucket.name(), "S3/" + bucket.name());
  ASSERT_TRUE(files) << files.error().text;
  ASSERT_EQ(files->size(), 2500u);
  std::vector<std::string> ids;
  for (const auto& file : *files) ids.push_back(file.id);
  std::ranges::sort(ids);
  // After sorting, unique leaves its removed range at the end only when no id repeats, which would
  // show a page read twice.
  EXPECT_EQ(std::ranges::unique(ids).begin(), ids.end()) << "an object was listed twice";
  for (const auto& key : awkward) {
    // The search projects each file onto its id, so the expected id is "{bucket}:::{key}".
    auto found = std::ranges::find(*files, bucket.name() + ":::" + key, &ScanFile::id);
    ASSERT_NE(found, files->end()) << key;
    EXPECT_EQ(found->name, key);
    EXPECT_EQ(found->path, "S3/" + bucket.name() + "/" + key);
    EXPECT_EQ(found->size, 1u);
    EXPECT_EQ(found->hash, "cfcd208495d565ef66e7dff9f98764da");                // MD5 of "0", the peer's ETag
    EXPECT_EQ(qd::s3::normalise_timestamp(found->modified), found->modified);  // already UTC RFC 3339
    EXPECT_FALSE(found->is_folder);
  }
}

}  // namespace
}  // namespace qd::services::s3
