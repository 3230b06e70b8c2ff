// The S3 client's object requests against the real loopback peers: the fork that checks SigV4
// (QD_PEER_S3V4_ENDPOINT), so that paged listings with several signed query parameters and awkward keys
// show a valid signature, and s3rver 3.7.1 (QD_PEER_S3_ENDPOINT) for ranged reads.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/s3/client.h"
#include "platform/s3/s3_peer_test_support.h"

namespace qd::s3 {
namespace {

using testing::TestBucket;

// Keys with blanks, "+", "%", "#" and non-ASCII; none of ' & < > " (the fork escapes those twice in its
// listings) and no "." or ".." segments (the peers resolve those in the path they receive).
const std::vector<std::string> kAwkwardKeys = {
    "sp ace/a+b (copy).txt", "100%.txt", "hash#tag.txt", "\xC3\xA9t\xC3\xA9/\xC3\xBC~.txt", "plain.txt",
};

std::vector<std::string> keys_of(const std::vector<Object>& objects) {
  std::vector<std::string> keys;
  for (const auto& object : objects) keys.push_back(object.key.value_or("<none>"));
  return keys;
}

TEST(S3ClientPeer, SignedPagingReadsAndDeletesAwkwardKeys) {
  QD_REQUIRE_S3_PEER(peer, "QD_PEER_S3V4_ENDPOINT");
  TestBucket bucket(peer);
  ASSERT_TRUE(bucket.created());
  for (const auto& key : kAwkwardKeys) ASSERT_TRUE(bucket.put(key, "content of " + key)) << key;

  Client client(peer.config());
  std::vector<Object> objects;
  std::optional<std::string> token;
  int pages = 0;
  do {
    // list-type, max-keys and, after the first page, continuation-token: all three are signed.
    auto page = client.list_objects_v2(bucket.name(), token, 2);
    ASSERT_TRUE(page) << page.error().text();
    ++pages;
    objects.insert(objects.end(), page->objects.begin(), page->objects.end());
    token = page->truncated ? page->next_continuation_token : std::nullopt;
    ASSERT_EQ(page->truncated, token.has_value());
  } while (token && pages < 10);
  EXPECT_EQ(pages, 3);
  auto expected = kAwkwardKeys;
  std::ranges::sort(expected);
  EXPECT_EQ(keys_of(objects), expected);
  for (const auto& object : objects) {
    const std::string content = "content of " + *object.key;
    EXPECT_EQ(object.size, content.size()) << *object.key;
    ASSERT_TRUE(object.etag) << *object.key;
    EXPECT_TRUE(object.etag->starts_with('"')) << *object.etag;
    ASSERT_TRUE(object.last_modified) << *object.key;
    EXPECT_TRUE(object.last_modified->ends_with('Z')) << *object.last_modified;

    auto range = client.get_object_range(bucket.name(), *object.key, {0, content.size() - 1});
    ASSERT_TRUE(range) << *object.key << ": " << range.error().text();
    EXPECT_EQ(*range, content);
  }

  for (const auto& key : kAwkwardKeys) {
    auto deleted = client.delete_object(bucket.name(), key);
    EXPECT_TRUE(deleted) << key << ": " << deleted.error().text();
  }
  auto after = client.list_objects_v2(bucket.name(), std::nullopt);
  ASSERT_TRUE(after) << after.error().text();
  EXPECT_TRUE(after->objects.empty()) << ::testing::PrintToString(keys_of(after->objects));
}

TEST(S3ClientPeer, WrongSecretIsRefusedOnObjectRequests) {
  QD_REQUIRE_S3_PEER(peer, "QD_PEER_S3V4_ENDPOINT");
  TestBucket bucket(peer);
  ASSERT_TRUE(bucket.created());
  ASSERT_TRUE(bucket.put("a.txt", "a"));
  auto config = peer.config();
  config.secret_access_key = "wrong-" + peer.secret;
  Client client(config);
  auto listed = client.list_objects_v2(bucket.name(), std::nullopt);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, FailureKind::service);
  EXPECT_EQ(listed.error().code, "SignatureDoesNotMatch");
  auto deleted = client.delete_object(bucket.name(), "a.txt");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().code, "SignatureDoesNotMatch");
  EXPECT_TRUE(test_support::contains_no_secret(deleted.error().text(), {config.secret_access_key}));
}

TEST(S3ClientPeer, RangedReadsCheckTheLength) {
  QD_REQUIRE_S3_PEER(peer, "QD_PEER_S3_ENDPOINT");
  TestBucket bucket(peer);
  ASSERT_TRUE(bucket.created());
  const std::string content = "hello 1 a 0123456789\n";  // 21 bytes
  ASSERT_TRUE(bucket.put("dir1/a.txt", content));
  Client client(peer.config());

  auto middle = client.get_object_range(bucket.name(), "dir1/a.txt", {6, 10});
  ASSERT_TRUE(middle) << middle.error().text();
  EXPECT_EQ(*middle, "1 a 0");
  auto whole = client.get_object_range(bucket.name(), "dir1/a.txt", {0, 20});
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(*whole, content);

  // The server clamps a range past the end: fewer bytes than asked for are a failure, not a short read.
  auto past_end = client.get_object_range(bucket.name(), "dir1/a.txt", {15, 100});
  ASSERT_FALSE(past_end);
  EXPECT_EQ(past_end.error().kind, FailureKind::response);

  auto missing = client.get_object_range(bucket.name(), "dir1/none.txt", {0, 1});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_EQ(missing.error().error_kind, ErrorKind::not_found);
}

TEST(S3ClientPeer, DeletingAMissingKeySucceeds) {
  QD_REQUIRE_S3_PEER(peer, "QD_PEER_S3_ENDPOINT");
  TestBucket bucket(peer);
  ASSERT_TRUE(bucket.created());
  Client client(peer.config());
  auto deleted = client.delete_object(bucket.name(), "never-there.txt");
  EXPECT_TRUE(deleted) << deleted.error().text();
}

}  // namespace
}  // namespace qd::s3
