// The S3 deletion: id checks before any request, the request it sends, its failure text, and the real
// s3rver peer (QD_PEER_S3_ENDPOINT) removing exactly the named objects.
#include "services/s3/delete.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/s3/client.h"
#include "platform/s3/s3_peer_test_support.h"
#include "test_support.h"

namespace qd::services::s3 {
namespace {

S3Account account_at(const test_support::RecordingServer& server) {
  return {"AKIDEXAMPLE", "test-secret-1", server.url("")};
}

TEST(S3Delete, RefusedIdsNeverReachTheServer) {
  test_support::RecordingServer server;
  for (const char* id : {"", "photos", "photos::a", ":::a.jpg", "photos:::", ":::", "photos|||a.jpg"}) {
    auto deleted = delete_s3_object(account_at(server), id);
    ASSERT_FALSE(deleted) << id;
    EXPECT_EQ(deleted.error().text, "Invalid S3 item format for deletion") << id;
  }
  for (const char* bucket : {".", ".."}) {
    auto deleted = delete_s3_object(account_at(server), std::string(bucket) + ":::other/key.jpg");
    ASSERT_FALSE(deleted) << bucket;
    EXPECT_EQ(deleted.error().text, "Invalid S3 bucket name for deletion: " + std::string(bucket));
  }
  EXPECT_EQ(server.connections(), 0u);
  // Dots inside a bucket name are an ordinary name.
  ASSERT_TRUE(delete_s3_object(account_at(server), "my.photos:::a.jpg"));
  EXPECT_TRUE(server.requests().at(0).starts_with("DELETE /my.photos/a.jpg HTTP/1.1\r\n"))
      << server.requests()[0];
}

TEST(S3Delete, SplitsAtTheFirstSeparatorAndEncodesTheKey) {
  test_support::RecordingServer server(
      "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(delete_s3_object(account_at(server), "photos:::2020/a:::b c+\xC3\xA9.jpg"));
  ASSERT_TRUE(delete_s3_object(account_at(server), "photos:::../other/key"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("DELETE /photos/2020/a%3A%3A%3Ab%20c%2B%C3%A9.jpg HTTP/1.1\r\n"))
      << requests[0];
  EXPECT_TRUE(requests[1].starts_with("DELETE /photos/../other/key HTTP/1.1\r\n")) << requests[1];
}

TEST(S3Delete, FailuresNameTheClientErrorKind) {
  const std::string body = "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>";
  test_support::RecordingServer refusing(
      "HTTP/1.1 403 Forbidden\r\nContent-Type: application/xml\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  auto refused = delete_s3_object(account_at(refusing), "photos:::a.jpg");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "S3 API error: service error");
  EXPECT_EQ(refused.error().kind, ErrorKind::permanent);

  auto no_region = delete_s3_object({"AKIDEXAMPLE", "test-secret-1", ""}, "photos:::a.jpg");
  ASSERT_FALSE(no_region);
  EXPECT_EQ(no_region.error().text, "S3 API error: failed to construct request");
}

std::set<std::string> keys_in(const qd::s3::testing::S3Peer& peer, const std::string& bucket) {
  std::set<std::string> keys;
  auto page = qd::s3::Client(peer.config()).list_objects_v2(bucket, std::nullopt);
  EXPECT_TRUE(page) << page.error().text();
  if (page) {
    for (const auto& object : page->objects) keys.insert(object.key.value_or("<none>"));
  }
  return keys;
}

TEST(S3DeletePeer, RemovesExactlyTheNamedObjects) {
  QD_REQUIRE_S3_PEER(peer, "QD_PEER_S3_ENDPOINT");
  qd::s3::testing::TestBucket bucket(peer);
  ASSERT_TRUE(bucket.created());
  const std::vector<std::string> doomed = {
      "one.txt", "sp ace/a+b.txt", "100% #1.txt", "\xC3\xA9t\xC3\xA9.txt", "x:::y.txt", "deep/er/z.txt"};
  const std::vector<std::string> kept = {"keep.txt", "sp ace/a+b.txt.orig", "deep/er/z.txt2"};
  for (const auto& key : doomed) ASSERT_TRUE(bucket.put(key, "d"));
  for (const auto& key : kept) ASSERT_TRUE(bucket.put(key, "k"));
  const S3Account account{peer.key, peer.secret, peer.endpoint};
  auto expect_remaining = [&](std::size_t deleted_so_far) {
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert(doomed.begin() + static_cast<std::ptrdiff_t>(deleted_so_far), doomed.end());
    EXPECT_EQ(keys_in(peer, bucket.name()), expected) << "after " << deleted_so_far;
  };
  expect_remaining(0);

  auto one = delete_s3_object(account, bucket.name() + ":::" + doomed[0]);
  ASSERT_TRUE(one) << one.error().text;
  expect_remaining(1);
  for (std::size_t i = 1; i < doomed.size(); ++i) {
    auto deleted = delete_s3_object(account, bucket.name() + ":::" + doomed[i]);
    ASSERT_TRUE(deleted) << doomed[i] << ": " << deleted.error().text;
  }
  expect_remaining(doomed.size());

  // S3 reports success for a key that is already gone; nothing else changes.
  auto again = delete_s3_object(account, bucket.name() + ":::" + doomed[0]);
  EXPECT_TRUE(again) << again.error().text;
  expect_remaining(doomed.size());
}

}  // namespace
}  // namespace qd::services::s3
