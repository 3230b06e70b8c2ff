// The Nextcloud browse listing: the multistatus reader on fixed replies, a server below a sub-path, and
// the listing against apache mod_dav (skipped when the peers are not running).
#include "services/nextcloud/browse.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/http/http.h"
#include "services/nextcloud/dav_peer_test_support.h"
#include "test_support.h"

namespace qd::services::nextcloud {
namespace {

using testing::kAwkwardNames;

std::string multistatus(std::string_view body) {
  return R"(<?xml version="1.0" encoding="utf-8"?>)" + std::string(body);
}

TEST(NextcloudBrowseReply, ReadsByNamespaceWhateverThePrefix) {
  // The listed folder comes first; its children use four different ways of naming the DAV: namespace.
  const std::string xml = multistatus(
      R"(<d:multistatus xmlns:d="DAV:" xmlns:oc="http://owncloud.org/ns">)"
      R"(<d:response><d:href>/remote.php/webdav/Docs/</d:href><d:propstat><d:prop>)"
      R"(<d:resourcetype><d:collection/></d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>)"
      R"(<d:response xmlns:lp1="DAV:"><d:href>/remote.php/webdav/Docs/Report%202024.pdf</d:href><d:propstat><d:prop>)"
      R"(<lp1:resourcetype/><lp1:getcontentlength>1536</lp1:getcontentlength>)"
      R"(<lp1:getlastmodified>Fri, 12 Jan 2024 10:15:00 GMT</lp1:getlastmodified></d:prop>)"
      R"(<d:status>HTTP/1.1 200 OK</d:status></d:propstat>)"
      R"(<d:propstat><d:prop><d:getcontentlength>99</d:getcontentlength></d:prop>)"
      R"(<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>)"
      R"(<response xmlns="DAV:"><href>/remote.php/webdav/Docs/Sub</href><propstat><prop>)"
      R"(<resourcetype><collection/></resourcetype></prop></propstat></response>)"
      R"(<D:response xmlns:D="DAV:"><D:href>/remote.php/webdav/Docs/Old/</D:href></D:response>)"
      R"(<oc:response><oc:href>/remote.php/webdav/Docs/not-dav</oc:href></oc:response>)"
      R"(<d:response><d:href></d:href></d:response>)"
      R"(</d:multistatus>)");
  auto items = parse_browse_multistatus(xml, "", "/Docs");
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  const CloudItem& pdf = (*items)[0];
  EXPECT_EQ(pdf.id, "/Docs/Report 2024.pdf");
  EXPECT_EQ(pdf.name, "Report 2024.pdf");
  EXPECT_FALSE(pdf.is_folder);
  EXPECT_EQ(pdf.size_bytes, 1536u);  // the 404 propstat's length does not count
  EXPECT_EQ(pdf.mime_type, "file");
  EXPECT_EQ(pdf.modified, "Fri, 12 Jan 2024");  // the first 16 characters
  EXPECT_EQ(pdf.item_count, std::nullopt);
  EXPECT_EQ(pdf.owned_by_me, std::nullopt);
  EXPECT_EQ(pdf.is_team_drive, std::nullopt);
  EXPECT_EQ((*items)[1].id, "/Docs/Sub");  // the id keeps the href's form
  EXPECT_TRUE((*items)[1].is_folder);
  EXPECT_EQ((*items)[1].mime_type, "folder");
  EXPECT_EQ((*items)[2].id, "/Docs/Old/");  // a trailing "/" makes a folder
  EXPECT_EQ((*items)[2].name, "Old");
  EXPECT_TRUE((*items)[2].is_folder);
}

TEST(NextcloudBrowseReply, HrefsAreCutAfterTheFirstWebdavRoot) {
  const std::string xml = multistatus(
      R"(<d:multistatus xmlns:d="DAV:">)"
      R"(<d:response><d:href>/cloud/remote.php/webdav/</d:href></d:response>)"
      R"(<d:response><d:href>https://host.example/cloud/remote.php/webdav/a%2Bb%23c%25.txt</d:href></d:response>)"
      R"(<d:response><d:href>/cloud/remote.php/webdav/x/remote.php/webdav/y.txt</d:href></d:response>)"
      R"(<d:response><d:href>/cloud/remote.php/webdav/%C3%9Cber%20%E2%9C%93/</d:href></d:response>)"
      R"(<d:response><d:href>/cloud/remote.php/webdav/bad%FF</d:href></d:response>)"
      R"(</d:multistatus>)");
  auto items = parse_browse_multistatus(xml, "/cloud", "/");
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);  // y.txt lies three folders down, not in the root
  EXPECT_EQ((*items)[0].id, "/a+b#c%.txt");
  EXPECT_EQ((*items)[0].name, "a+b#c%.txt");
  EXPECT_EQ((*items)[1].id, "/\u00DCber \u2713/");
  EXPECT_EQ((*items)[1].name, "\u00DCber \u2713");
  EXPECT_EQ((*items)[2].id, "/bad%FF");  // not UTF-8 once decoded: kept as sent
  // Listed from its own folder, y.txt keeps the inner "/remote.php/webdav" in its id.
  auto inner = parse_browse_multistatus(xml, "/cloud", "/x/remote.php/webdav");
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->size(), 1u);
  EXPECT_EQ((*inner)[0].id, "/x/remote.php/webdav/y.txt");
}

TEST(NextcloudBrowseReply, EmptyAndBrokenReplies) {
  auto empty = parse_browse_multistatus(multistatus(R"(<d:multistatus xmlns:d="DAV:"/>)"), "", "/");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // The literal "<d:response" text in another namespace is no response.
  auto foreign = parse_browse_multistatus(
      R"(<d:multistatus xmlns:d="urn:other"><d:response><d:href>/remote.php/webdav/q</d:href></d:response></d:multistatus>)",
      "", "/");
  ASSERT_TRUE(foreign);
  EXPECT_TRUE(foreign->empty());
  EXPECT_FALSE(parse_browse_multistatus("<d:multistatus xmlns:d=\"DAV:\"><d:response>", "", "/"));
  EXPECT_FALSE(parse_browse_multistatus("not xml at all", "", "/"));
}

const std::string kSubPathReply = [] {
  const std::string body =
      R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">)"
      R"(<d:response><d:href>/cloud/remote.php/webdav/My%20Docs/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat></d:response>)"
      R"(<d:response><d:href>/cloud/remote.php/webdav/My%20Docs/a%20b.txt</d:href><d:propstat><d:prop><d:getcontentlength>5</d:getcontentlength></d:prop></d:propstat></d:response>)"
      R"(</d:multistatus>)";
  return "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}();

TEST(NextcloudBrowse, AServerBelowASubPath) {
  test_support::RecordingServer server(kSubPathReply);
  const DavAccount account{"alice", "app-pass", server.url("/cloud")};
  auto items = list_nextcloud_folder(account, "My Docs");
  ASSERT_TRUE(items) << items.error().text;
  ASSERT_EQ(items->size(), 1u);  // the listed folder itself is recognised
  EXPECT_EQ((*items)[0].id, "/My Docs/a b.txt");
  EXPECT_EQ((*items)[0].size_bytes, 5u);
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_TRUE(request.starts_with("PROPFIND /cloud/remote.php/webdav/My%20Docs HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nDepth: 1\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nAuthorization: Basic " + http::base64_encode("alice:app-pass") + "\r\n"),
            std::string::npos);
}

TEST(NextcloudBrowse, DotPiecesAndBrokenRepliesFail) {
  test_support::RecordingServer server(
      "HTTP/1.1 207 Multi-Status\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot xml <");
  const DavAccount account{"alice", "app-pass", server.url("/")};
  for (const char* id : {"..", "/..", "../etc", "/a/../../b/", "/a/./b", "."}) {
    auto refused = list_nextcloud_folder(account, std::string(id));
    ASSERT_FALSE(refused) << id;
    EXPECT_TRUE(refused.error().text.starts_with("Invalid Nextcloud folder path: /")) << refused.error().text;
  }
  EXPECT_TRUE(server.requests().empty());  // nothing was asked of the server

  // A 2xx reply that is not XML is a failure, not an empty folder.
  auto broken = list_nextcloud_folder(account, "/a..b/.c/");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text, http::decode_error_text(server.url("/remote.php/webdav/a..b/.c/")));
}

using NextcloudBrowsePeer = testing::DavPeerTest;

TEST_F(NextcloudBrowsePeer, RootSubFolderAndAwkwardNames) {
  testing::write_awkward_docs(*tree);

  auto root = list_nextcloud_folder(peer->account, std::nullopt);
  ASSERT_TRUE(root) << root.error().text;
  const auto ours = std::ranges::find(*root, tree->id(), &CloudItem::id);
  ASSERT_NE(ours, root->end());
  EXPECT_TRUE(ours->is_folder);
  EXPECT_EQ(ours->name, tree->name());
  EXPECT_EQ(std::ranges::count(*root, std::string("/"), &CloudItem::id), 0);  // the root itself is left out

  auto top = list_nextcloud_folder(peer->account, ours->id);
  ASSERT_TRUE(top) << top.error().text;
  ASSERT_EQ(top->size(), 1u);
  EXPECT_EQ((*top)[0].id, tree->id() + "Docs/");

  // The id of a folder found by a listing lists that folder in turn.
  auto docs = list_nextcloud_folder(peer->account, (*top)[0].id);
  ASSERT_TRUE(docs) << docs.error().text;
  testing::expect_awkward_docs(*docs, *tree, [](const std::string&, const CloudItem& file) {
    EXPECT_EQ(file.size_bytes, 5u);
    EXPECT_EQ(file.modified.size(), 16u) << file.modified;
  });

  // The same folder without its leading or its trailing "/" lists the same, itself left out.
  for (const std::string& id : {tree->name() + "/Docs", tree->id() + "Docs"}) {
    auto again = list_nextcloud_folder(peer->account, id);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again->size(), kAwkwardNames.size() + 1) << id;
  }
}

TEST_F(NextcloudBrowsePeer, AWrongPasswordNamesTheStatus) {
  auto refused = list_nextcloud_folder(with_wrong_password(), tree->id());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text.starts_with("Nextcloud list error: HTTP 401 Unauthorized - "))
      << refused.error().text;
  EXPECT_TRUE(test_support::contains_no_secret(refused.error().text, {peer->account.password}));

  auto missing = list_nextcloud_folder(peer->account, tree->id() + "nowhere/");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with("Nextcloud list error: HTTP 404 Not Found - "))
      << missing.error().text;
}

}  // namespace
}  // namespace qd::services::nextcloud
