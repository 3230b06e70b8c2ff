// The Nextcloud DELETE as it goes on the wire, its failure texts, and the ids refused before any request.
#include "services/nextcloud/delete.h"

#include <gtest/gtest.h>

#include "platform/http/http.h"
#include "test_support.h"

namespace qd::services::nextcloud {
namespace {

using test_support::RecordingServer;

constexpr const char* kNoContent =
    "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr const char* kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

DavAccount account_on(const RecordingServer& server, std::string path = "") {
  std::string url = server.url(path);
  if (url.ends_with('/')) url.pop_back();
  return {"alice", "app pass", url};
}

TEST(NextcloudDelete, SendsOneDeleteWithEachPieceOfThePathEncoded) {
  RecordingServer server(kNoContent);
  ASSERT_TRUE(delete_nextcloud_item(account_on(server, "/cloud"), "Docs/a b%/r\xc3\xa9sum\xc3\xa9+#.txt"));
  ASSERT_TRUE(delete_nextcloud_item(account_on(server), "//twice//slashed.txt"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with(
      "DELETE /cloud/remote.php/webdav/Docs/a%20b%25/r%C3%A9sum%C3%A9%2B%23.txt HTTP/1.1\r\n"))
      << requests[0];
  EXPECT_NE(requests[0].find("Authorization: Basic " + http::base64_encode("alice:app pass")),
            std::string::npos);
  EXPECT_TRUE(requests[0].ends_with("\r\n\r\n"));  // no body
  EXPECT_TRUE(requests[1].starts_with("DELETE /remote.php/webdav//twice//slashed.txt HTTP/1.1\r\n"))
      << requests[1];
}

TEST(NextcloudDelete, AStatusOutsideTwoHundredNamesTheItem) {
  RecordingServer server(kNotFound);
  auto result = delete_nextcloud_item(account_on(server), "/gone.txt");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Nextcloud delete error: HTTP 404 Not Found for /gone.txt");
  EXPECT_EQ(result.error().kind, ErrorKind::not_found);
}

TEST(NextcloudDelete, NoReplyGivesTheClientFailureWithoutThePassword) {
  int port = 0;
  {
    RecordingServer closed;
    port = closed.port();
  }
  const DavAccount account{"alice", "secret-pass", "http://127.0.0.1:" + std::to_string(port)};
  auto result = delete_nextcloud_item(account, "/a.txt");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text.starts_with(
      "Nextcloud delete request failed: error sending request for url (http://127.0.0.1:"))
      << result.error().text;
  EXPECT_TRUE(test_support::contains_no_secret(result.error().text, {"secret-pass"}));
}

TEST(NextcloudDelete, FoldersEmptyIdsAndDotPiecesNeverReachTheServer) {
  RecordingServer server(kNoContent);
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "Cannot delete an item without an id"},
      {"/", "Nextcloud folders are not deleted: /"},
      {"/Photos/", "Nextcloud folders are not deleted: /Photos/"},
      {"Photos/", "Nextcloud folders are not deleted: Photos/"},
      {"/Photos/..", "Invalid Nextcloud item id for deletion: /Photos/.."},
      {"..", "Invalid Nextcloud item id for deletion: .."},
      {"/a/./b.txt", "Invalid Nextcloud item id for deletion: /a/./b.txt"},
      {"/a/../../etc.txt", "Invalid Nextcloud item id for deletion: /a/../../etc.txt"},
  };
  for (const auto& [id, text] : cases) {
    SCOPED_TRACE(id);
    auto result = delete_nextcloud_item(account_on(server), id);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, text);
  }
  EXPECT_EQ(server.connections(), 0u);
  // Dots inside a name are an ordinary file.
  EXPECT_TRUE(delete_nextcloud_item(account_on(server), "/a/..b/.hidden"));
  EXPECT_EQ(server.connections(), 1u);
}

// The role's deletion reads the credential as the record keeps it: the password keeps its own ":::", the
// server URL comes after the last.
TEST(NextcloudDelete, TheRoleReadsItsOwnCredential) {
  RecordingServer server(kNoContent);
  const std::string token = "alice:::app:::pass:::" + account_on(server, "/cloud").server_url;
  ASSERT_TRUE(open_run(token));
  ASSERT_TRUE(delete_item(token, "/a.txt", {}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("DELETE /cloud/remote.php/webdav/a.txt HTTP/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("Authorization: Basic " + http::base64_encode("alice:app:::pass")),
            std::string::npos);

  for (const char* unreadable : {"alice:::https://cloud.example", "user-only", ""}) {
    SCOPED_TRACE(unreadable);
    auto opened = open_run(unreadable);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text, "Invalid Nextcloud credentials");
    auto deleted = delete_item(unreadable, "/a.txt", {});
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().text, "Invalid Nextcloud credentials");
  }
  EXPECT_EQ(server.connections(), 1u);
}

}  // namespace
}  // namespace qd::services::nextcloud
