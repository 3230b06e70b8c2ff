// Replies that name items outside the listed folder: both multistatus readers keep only the folder's
// direct children, and no listing, ranged read or deletion sends a request outside the folder, against a
// loopback server that answers every request with such a reply.
#include "services/nextcloud/webdav.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "logger/activity_log.h"
#include "platform/http/http.h"
#include "services/nextcloud/browse.h"
#include "services/nextcloud/delete.h"
#include "services/nextcloud/range_read.h"
#include "services/nextcloud/scan_listing.h"
#include "test_support.h"

namespace qd::services::nextcloud {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

std::string multistatus(const std::vector<std::string>& hrefs) {
  std::string xml = R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">)";
  for (const auto& href : hrefs) {
    xml += "<d:response><d:href>" + href +
           "</d:href><d:propstat><d:prop><d:getcontentlength>4</d:getcontentlength></d:prop>"
           "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  }
  return xml + "</d:multistatus>";
}

// The details of the "Entry Skipped" entries logged since `from`.
std::vector<std::string> skipped_since(std::size_t from) {
  std::vector<std::string> out;
  const auto logs = logger::get_logs();
  for (std::size_t i = from; i < logs.size(); ++i) {
    if (logs[i].action == "Entry Skipped" && logs[i].level == "WARN") out.push_back(logs[i].details);
  }
  return out;
}

struct HrefCase {
  std::string href;
  std::optional<std::string> id;  // the id it is listed under in /Photos/, or nullopt when skipped
};

// A listing of /Photos/: what each reader keeps and what it skips.
const std::vector<HrefCase> kPhotosReply = {
    {"/remote.php/webdav/Photos/a.jpg", "/Photos/a.jpg"},
    {"/remote.php/webdav/Photos/Sub/", "/Photos/Sub/"},
    {"/remote.php/webdav/Photos/...", "/Photos/..."},  // dots inside a name are an ordinary name
    {"/remote.php/webdav/Photos/.hidden", "/Photos/.hidden"},
    {"/remote.php/webdav/Photos/./", std::nullopt},
    {"/remote.php/webdav/Photos/../", std::nullopt},
    {"/remote.php/webdav/Photos/%2E%2E/%2E%2E/etc", std::nullopt},
    {"/remote.php/webdav/Photos/.%2e/secret.txt", std::nullopt},
    {"/remote.php/webdav/Photos/a%2Fb.jpg", std::nullopt},     // a "/" inside the name
    {"/remote.php/webdav/Photos/Sub/deep.jpg", std::nullopt},  // a grandchild
    {"/remote.php/webdav/Photos//x.jpg", std::nullopt},
    {"/remote.php/webdav/Other/x.jpg", std::nullopt},
    {"/remote.php/webdav/Photos2/x.jpg", std::nullopt},
    {"/remote.php/webdav/x.jpg", std::nullopt},
    {"/remote.php/dav/files/alice/Photos/x.jpg", std::nullopt},  // another root
    {"/etc/passwd", std::nullopt},
};

TEST(NextcloudReplyEntries, OnlyDirectChildrenOfTheListedFolderAreKept) {
  std::vector<std::string> hrefs = {"/remote.php/webdav/Photos/", "/remote.php/webdav/Photos//"};  // itself
  std::vector<std::string> kept;
  std::size_t skipped = 0;
  for (const auto& c : kPhotosReply) {
    hrefs.push_back(c.href);
    if (c.id) kept.push_back(*c.id);
    if (!c.id) ++skipped;
  }
  const std::string xml = multistatus(hrefs);

  const std::size_t before_scan = logger::get_logs().size();
  auto files = parse_webdav_multistatus(xml, "", "/Photos/", "Photos");
  ASSERT_TRUE(files);
  std::vector<std::string> scan_ids;
  for (const auto& f : *files) scan_ids.push_back(f.id);
  EXPECT_EQ(scan_ids, kept);
  const auto scan_skips = skipped_since(before_scan);
  ASSERT_EQ(scan_skips.size(), skipped);
  EXPECT_EQ(
      scan_skips[0],
      "Photos: skipped the server's entry /remote.php/webdav/Photos/./, which is not an item of this folder");

  const std::size_t before_browse = logger::get_logs().size();
  auto items = parse_browse_multistatus(xml, "", "/Photos/");
  ASSERT_TRUE(items);
  std::vector<std::string> browse_ids;
  for (const auto& i : *items) browse_ids.push_back(i.id);
  EXPECT_EQ(browse_ids, kept);
  EXPECT_EQ(skipped_since(before_browse).size(), skipped);
  EXPECT_EQ(logger::get_logs()[before_browse].component, "Auth");
  EXPECT_EQ(logger::get_logs()[before_scan].component, "Scanner");

  // From the root, a name with an encoded "/" or a dot piece is skipped all the same.
  auto root = parse_webdav_multistatus(multistatus({"/remote.php/webdav/", "/remote.php/webdav/%2E%2E",
                                                    "/remote.php/webdav/a%2Fb", "/remote.php/webdav/ok.txt"}),
                                       "", "/", "Root");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->size(), 1u);
  EXPECT_EQ(root->front().id, "/ok.txt");
}

// Only the account's own WebDAV root (the server URL's path, then "/remote.php/webdav") is cut from an href:
// a user's folder "remote.php" holding "webdav" puts that text deeper in hrefs, as part of an item's path.
struct RootCase {
  std::string server_path;
  std::string folder;
  std::string href;
  std::optional<std::string> id;  // the id it is listed under, or nullopt when skipped
};

const std::vector<RootCase> kRootCases = {
    {"", "/Photos/", "/remote.php/webdav/Photos/a.jpg", "/Photos/a.jpg"},
    // The user's /remote.php/webdav/Photos/ seen through another root, or a folder of another tree.
    {"", "/Photos/", "/remote.php/dav/files/alice/remote.php/webdav/Photos/b.jpg", std::nullopt},
    {"", "/Photos/", "/Archive/remote.php/webdav/Photos/c.jpg", std::nullopt},
    {"", "/remote.php/webdav/Photos/", "/remote.php/webdav/remote.php/webdav/Photos/d.jpg",
     "/remote.php/webdav/Photos/d.jpg"},
    {"/cloud", "/Photos/", "/cloud/remote.php/webdav/Photos/e.jpg", "/Photos/e.jpg"},
    {"/cloud", "/Photos/", "https://host.example/cloud/remote.php/webdav/Photos/f.jpg", "/Photos/f.jpg"},
    {"/cloud", "/Photos/", "/remote.php/webdav/Photos/g.jpg", std::nullopt},  // not below the server's path
    {"/cloud", "/Photos/", "/cloud/remote.php/dav/files/alice/remote.php/webdav/Photos/h.jpg", std::nullopt},
};

TEST(NextcloudReplyEntries, OnlyTheAccountsOwnWebdavRootIsCut) {
  for (const RootCase& c : kRootCases) {
    SCOPED_TRACE(c.server_path + " " + c.href);
    const std::string xml = multistatus({c.href});
    auto files = parse_webdav_multistatus(xml, c.server_path, c.folder, "F");
    auto items = parse_browse_multistatus(xml, c.server_path, c.folder);
    ASSERT_TRUE(files);
    ASSERT_TRUE(items);
    ASSERT_EQ(files->size(), c.id ? 1u : 0u);
    ASSERT_EQ(items->size(), c.id ? 1u : 0u);
    if (!c.id) continue;
    EXPECT_EQ(files->front().id, *c.id);
    EXPECT_EQ(items->front().id, *c.id);
  }

  // Both listings take that path from the account's server URL.
  const std::string body =
      multistatus({"/cloud/remote.php/webdav/Photos/", "/cloud/remote.php/webdav/Photos/e.jpg",
                   "/remote.php/webdav/Photos/g.jpg",
                   "/cloud/remote.php/dav/files/alice/remote.php/webdav/Photos/h.jpg"});
  test_support::RecordingServer server(
      "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  const DavAccount account{"alice", "app-pass", server.url("/cloud")};
  auto scanned = list_nextcloud_folder_for_scan(account, "/Photos/", "Photos");
  ASSERT_TRUE(scanned) << scanned.error().text;
  ASSERT_EQ(scanned->size(), 1u);
  EXPECT_EQ(scanned->front().id, "/Photos/e.jpg");
  auto browsed = list_nextcloud_folder(account, std::string("/Photos/"));
  ASSERT_TRUE(browsed) << browsed.error().text;
  ASSERT_EQ(browsed->size(), 1u);
  EXPECT_EQ(browsed->front().id, "/Photos/e.jpg");
}

// Every request the server received: its method and its path, percent-decoded.
std::vector<std::pair<std::string, std::string>> requested(const test_support::RecordingServer& server) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& request : server.requests()) {
    const std::size_t blank = request.find(' ');
    const std::size_t end = request.find(' ', blank + 1);
    out.emplace_back(request.substr(0, blank), http::url_decode(request.substr(blank + 1, end - blank - 1)));
  }
  return out;
}

TEST(NextcloudHostileServer, NothingOutsideTheListedFolderIsListedReadOrDeleted) {
  // Every request gets this one reply, so each folder the walk lists is offered the same hostile entries.
  std::vector<std::string> hrefs;
  for (const auto& c : kPhotosReply) hrefs.push_back(c.href);
  hrefs.insert(
      hrefs.end(),
      {"/remote.php/webdav/Photos/", "/remote.php/webdav/Photos/Sub/..%2F..%2Fsecret.txt",
       "/remote.php/webdav/Photos/%2E%2E/%2E%2E/secret.txt", "/remote.php/webdav/Photos/../../etc/"});
  const std::string body = multistatus(hrefs);
  test_support::RecordingServer server(
      "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  const DavAccount account{"alice", "app-pass", server.url("")};

  // The scan's walk: every folder a listing reports is listed in turn.
  std::deque<std::string> queue = {"/Photos/"};
  std::vector<std::string> folders, files;
  while (!queue.empty() && folders.size() < 20) {
    const std::string folder = queue.front();
    queue.pop_front();
    folders.push_back(folder);
    auto listed = list_nextcloud_folder_for_scan(account, folder, "Photos");
    ASSERT_TRUE(listed) << listed.error().text;
    for (const auto& f : *listed) {
      if (f.is_folder) queue.push_back(f.id);
      if (!f.is_folder) files.push_back(f.id);
    }
  }
  EXPECT_THAT(folders, ElementsAre("/Photos/", "/Photos/Sub/"));
  EXPECT_THAT(
      files, UnorderedElementsAre("/Photos/a.jpg", "/Photos/...", "/Photos/.hidden", "/Photos/Sub/deep.jpg"));
  auto browsed = list_nextcloud_folder(account, std::string("/Photos/"));
  ASSERT_TRUE(browsed) << browsed.error().text;
  EXPECT_EQ(browsed->size(), 4u);

  for (const auto& id : files) {
    (void)read_nextcloud_range(account, id, {0, 3});  // the reply is no range; only the request counts here
    EXPECT_TRUE(delete_nextcloud_item(account, id)) << id;
  }

  // Ids that lead out of the folder are refused before any request.
  const std::size_t sent = server.requests().size();
  auto listing = list_nextcloud_folder_for_scan(account, "/Photos/../../etc/", "Photos");
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().text, "Invalid Nextcloud folder path: /Photos/../../etc/");
  auto read = read_nextcloud_range(account, "/Photos/../../secret.txt", {0, 3});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, "Invalid Nextcloud item id for reading: /Photos/../../secret.txt");
  auto removed = delete_nextcloud_item(account, "/Photos/../../secret.txt");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().text, "Invalid Nextcloud item id for deletion: /Photos/../../secret.txt");
  EXPECT_EQ(server.requests().size(), sent);

  const auto all = requested(server);
  EXPECT_EQ(all.size(),
            2u + 1u + 2u * files.size());  // two scan listings, one browse, a read and a delete each
  std::set<std::string> methods;
  for (const auto& [method, path] : all) {
    methods.insert(method);
    EXPECT_TRUE(path.starts_with("/remote.php/webdav/Photos/")) << method << " " << path;
    EXPECT_FALSE(has_dot_piece(path)) << method << " " << path;
  }
  EXPECT_EQ(methods, (std::set<std::string>{"PROPFIND", "GET", "DELETE"}));
}

}  // namespace
}  // namespace qd::services::nextcloud
