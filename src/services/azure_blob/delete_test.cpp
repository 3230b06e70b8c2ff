// The Azure deletion: item id and credential checks before any request, and the azurite peer
// (QD_PEER_AZURE_BLOB_ENDPOINT) removing exactly the named blobs.
#include "services/azure_blob/delete.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/azure/azurite_test_support.h"
#include "platform/azure/blob_client.h"
#include "platform/http/http.h"
#include "test_support.h"

namespace qd::services::azure_blob {
namespace {

TEST(AzureDelete, ItemIdsHoldExactlyOneSeparator) {
  using Parts = std::pair<std::string, std::string>;
  EXPECT_EQ(split_azure_item_id("backup|||photos/2021/a.jpg"), (Parts{"backup", "photos/2021/a.jpg"}));
  // Runs of pipes shorter than three stay in the blob name. The bad ids cover no separator, two
  // pipes, an empty side and two separators.
  EXPECT_EQ(split_azure_item_id("backup|||a||b|c"), (Parts{"backup", "a||b|c"}));
  for (const char* bad : {"", "backup", "backup||a", "|||a.jpg", "backup|||", "a|||b|||c", "||||||"}) {
    EXPECT_EQ(split_azure_item_id(bad), std::nullopt) << bad;
  }
}

TEST(AzureDelete, RefusalsSendNothing) {
  test_support::RecordingServer server;
  // The server only counts connections, so every refusal below must be decided before a client is
  // built.
  const BlobService service{server.url("/devstoreaccount1"), std::nullopt, kMaxListingPages};
  const std::string token = "key:::devstoreaccount1:::" + http::base64_encode("test-key-1");
  // The credential has only two parts, so it fails even though both names are valid.
  auto short_credential = delete_azure_blob("key:::devstoreaccount1", "cont", "a.txt", service);
  ASSERT_FALSE(short_credential);
  EXPECT_EQ(short_credential.error().text, "Invalid Azure credentials");
  for (auto [container, blob] : {std::pair{"cont", ""}, std::pair{"", "a.txt"}}) {
    auto refused = delete_azure_blob(token, container, blob, service);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Invalid Azure item ID");
  }
  EXPECT_EQ(server.connections(), 0u);
}

std::set<std::string> blobs_in(const qd::azure::testing::AzuritePeer& peer, const std::string& container) {
  std::set<std::string> names;
  qd::azure::BlobClient client({peer.account, peer.key}, peer.endpoint);
  // One listing call with no marker reads the first page only, which is enough for the handful of
  // blobs here.
  auto page = client.list_blobs(container, std::nullopt);
  EXPECT_TRUE(page) << page.error().text;
  if (page) {
    for (const auto& blob : page->blobs) names.insert(blob.name);
  }
  return names;
}

TEST(AzureDeletePeer, RemovesExactlyTheNamedBlobs) {
  QD_REQUIRE_AZURITE(peer);
  qd::azure::testing::TestContainer container(peer);
  ASSERT_TRUE(container.created());
  // Names with spaces, '+', '%', '#', UTF-8, a pipe and deep virtual folders, each of which the
  // request path must carry exactly.
  const std::vector<std::string> doomed = {"one.txt",     "sp ace/a+b.txt",
                                           "100% #1.txt", "\xC3\xA9t\xC3\xA9.txt",
                                           "a|b.txt",     "photos/2021/deep/z.jpg"};
  // Each kept name extends a doomed one, so a delete that matched by prefix would remove a kept
  // blob too.
  const std::vector<std::string> kept = {"keep.txt", "sp ace/a+b.txt.orig", "photos/2021/deep/z.jpg2"};
  for (const auto& name : doomed) ASSERT_TRUE(container.put(name, "d")) << name;
  for (const auto& name : kept) ASSERT_TRUE(container.put(name, "k")) << name;
  const BlobService service{peer.endpoint, std::nullopt, kMaxListingPages};
  // Expects the kept blobs plus the doomed ones not yet deleted. After 1 deletion that means the
  // kept blobs and doomed[1] to doomed[5].
  auto expect_remaining = [&](std::size_t deleted_so_far) {
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert(doomed.begin() + static_cast<std::ptrdiff_t>(deleted_so_far), doomed.end());
    EXPECT_EQ(blobs_in(peer, container.name()), expected) << "after " << deleted_so_far;
  };
  expect_remaining(0);

  auto one = delete_azure_blob(peer.token(), container.name(), doomed[0], service);
  ASSERT_TRUE(one) << one.error().text;
  expect_remaining(1);
  for (std::size_t i = 1; i < doomed.size(); ++i) {
    auto deleted = delete_azure_blob(peer.token(), container.name(), doomed[i], service);
    ASSERT_TRUE(deleted) << doomed[i] << ": " << deleted.error().text;
  }
  expect_remaining(doomed.size());

  // A blob already gone is the service's refusal; nothing else changes.
  auto again = delete_azure_blob(peer.token(), container.name(), doomed[0], service);
  ASSERT_FALSE(again);
  EXPECT_TRUE(
      again.error().text.starts_with("Azure delete error: HttpError { Status: 404, Error Code: BlobNotFound"))
      << again.error().text;
  // delete_azure_blob passes through the not_found kind of the 404, and the account key must not
  // appear in the text.
  EXPECT_EQ(again.error().kind, ErrorKind::not_found);
  EXPECT_TRUE(test_support::contains_no_secret(again.error().text, {peer.key}));
  expect_remaining(doomed.size());
}

}  // namespace
}  // namespace qd::services::azure_blob
