// The Azure ranged reads: the requests made and the length check against loopback servers, and the
// azurite peer (QD_PEER_AZURE_BLOB_ENDPOINT) for blobs read in one range and in two.
#include "services/azure_blob/range_read.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <random>

#include "platform/azure/azurite_test_support.h"
#include "platform/http/http.h"
#include "test_support.h"

namespace qd::services::azure_blob {
namespace {

using azure::testing::kScriptedToken;

TEST(AzureRangeRead, OneRequestPerRangeInOrder) {
  // The content is 21 bytes, indices 0 to 20: bytes 0-4 are "hello" and bytes 15-20 are "56789\n".
  const std::string content = "hello 1 a 0123456789\n";
  std::mutex mutex;
  std::vector<std::string> ranges;
  test_support::LocalServer server;
  server.server().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    ranges.push_back(request.get_header_value("Range"));
    response.set_content(content, "application/octet-stream");  // the server cuts out the range asked for
  });
  server.start();
  const BlobService service{server.url("/devstoreaccount1"), std::nullopt, kMaxListingPages};

  // second_end 0 sends one request. The recorded Range headers therefore show three requests for
  // the two calls, in order.
  auto one = download_azure_blob_ranges(kScriptedToken, "cont", "dir/a.txt", 0, 20, 0, 0, service);
  ASSERT_TRUE(one) << one.error().text;
  EXPECT_EQ(one->first, content);
  EXPECT_EQ(one->second, "");
  auto two = download_azure_blob_ranges(kScriptedToken, "cont", "dir/a.txt", 0, 4, 15, 20, service);
  ASSERT_TRUE(two) << two.error().text;
  EXPECT_EQ(two->first, "hello");
  EXPECT_EQ(two->second, "56789\n");
  std::lock_guard lock(mutex);
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-20", "bytes=0-4", "bytes=15-20"}));
}

TEST(AzureRangeRead, RepliesOfAnotherLengthFail) {
  struct Case {
    const char* what;
    std::string reply;
  };
  // Each reply is wrong for the requested 0-9 (10 bytes): 5 bytes, 10 bytes starting at offset 1,
  // or a 200 with all 21. The second case fails although its length matches, so the range's start
  // is checked as well as its length.
  const Case cases[] = {
      {"short partial reply",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/21\r\nContent-Length: 5\r\nConnection: "
       "close\r\n\r\nhello"},
      {"other range",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1-10/21\r\nContent-Length: 10\r\n"
       "Connection: close\r\n\r\nello 1 a 0"},
      {"whole blob instead of a part",
       "HTTP/1.1 200 OK\r\nContent-Length: 21\r\nConnection: close\r\n\r\nhello 1 a 0123456789\n"},
  };
  for (const auto& c : cases) {
    test_support::RecordingServer server(c.reply);
    auto read = download_azure_blob_ranges(kScriptedToken, "cont", "a.txt", 0, 9, 0, 0,
                                           {server.url("/devstoreaccount1"), std::nullopt, kMaxListingPages});
    EXPECT_FALSE(read) << c.what;
  }
}

TEST(AzureRangeRead, ShortCredentialsSendNothing) {
  test_support::RecordingServer server;
  // Two parts and no key: the read is refused before any connection is made.
  auto read = download_azure_blob_ranges("key:::devstoreaccount1", "cont", "a.txt", 0, 9, 0, 0,
                                         {server.url("/devstoreaccount1"), std::nullopt, kMaxListingPages});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, "Invalid Azure credentials");
  EXPECT_EQ(server.connections(), 0u);
}

TEST(AzureRangePeer, ReadsOneOrTwoRangesOfRealBlobs) {
  QD_REQUIRE_AZURITE(peer);
  qd::azure::testing::TestContainer container(peer);
  ASSERT_TRUE(container.created());
  // 1 MiB plus one byte from a generator with a fixed seed, so the content is the same on every
  // run.
  std::string large(1048577, '\0');
  std::mt19937 random(7);
  for (auto& byte : large) byte = static_cast<char>(random() & 0xff);
  ASSERT_TRUE(container.put("big/\xC3\xA9t\xC3\xA9 #1+.bin", large));
  ASSERT_TRUE(container.put("small.txt", "hello 1 a 0123456789\n"));
  ASSERT_TRUE(container.put("empty.txt", ""));
  const BlobService service{peer.endpoint, std::nullopt, kMaxListingPages};

  // The first 524288 bytes, then the tail after skipping byte 524288, so a read that ignored the
  // second start would show.
  auto both = download_azure_blob_ranges(peer.token(), container.name(), "big/\xC3\xA9t\xC3\xA9 #1+.bin", 0,
                                         524287, 524289, 1048576, service);
  ASSERT_TRUE(both) << both.error().text;
  EXPECT_TRUE(both->first == large.substr(0, 524288));
  EXPECT_TRUE(both->second == large.substr(524289));

  // Bytes 6 to 10 of "hello 1 a 0123456789\n" are "1 a 0".
  auto small = download_azure_blob_ranges(peer.token(), container.name(), "small.txt", 6, 10, 0, 0, service);
  ASSERT_TRUE(small) << small.error().text;
  EXPECT_EQ(small->first, "1 a 0");
  EXPECT_EQ(small->second, "");

  // Past the end the service sends fewer bytes than asked: a failure, never a short read.
  EXPECT_FALSE(
      download_azure_blob_ranges(peer.token(), container.name(), "small.txt", 15, 100, 0, 0, service));
  // An empty blob has no byte 0.
  EXPECT_FALSE(download_azure_blob_ranges(peer.token(), container.name(), "empty.txt", 0, 0, 0, 0, service));

  // Unlike the deletion, the range read returns the client's text with no prefix, and the kind
  // not_found.
  auto missing = download_azure_blob_ranges(peer.token(), container.name(), "none.txt", 0, 9, 0, 0, service);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with("HttpError { Status: 404, Error Code: BlobNotFound"))
      << missing.error().text;
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_TRUE(test_support::contains_no_secret(missing.error().text, {peer.key}));
}

}  // namespace
}  // namespace qd::services::azure_blob
