// The Nextcloud scan listing: the multistatus reader on fixed replies, then the listing and ranged read
// against apache mod_dav (skipped when the peers are not running).
#include "services/nextcloud/scan_listing.h"

#include <gtest/gtest.h>

#include "services/nextcloud/dav_peer_test_support.h"
#include "services/nextcloud/range_read.h"
#include "test_support.h"

namespace qd::services::nextcloud {
namespace {

using testing::kAwkwardNames;

std::string response(std::string_view href, std::string_view props, std::string_view ns = "D",
                     std::string_view status = "HTTP/1.1 200 OK") {
  const std::string p(ns);
  return "<" + p + ":response xmlns:" + p + "=\"DAV:\"><" + p + ":href>" + std::string(href) + "</" + p +
         ":href><" + p + ":propstat><" + p + ":prop>" + std::string(props) + "</" + p + ":prop><" + p +
         ":status>" + std::string(status) + "</" + p + ":status></" + p + ":propstat></" + p + ":response>";
}

std::string multistatus(const std::string& responses) {
  return R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)" + responses + "</D:multistatus>";
}

const std::string kFolderProps = "<D:resourcetype><D:collection/></D:resourcetype>";

TEST(NextcloudMultistatus, ReadsChildrenByNamespaceWhateverThePrefix) {
  // Prefixes change from element to element, as apache writes them.
  const std::string xml = multistatus(
      response("/remote.php/webdav/Docs/", kFolderProps) +
      R"(<D:response xmlns:lp1="DAV:"><D:href>/remote.php/webdav/Docs/Report%202024.pdf</D:href><D:propstat><D:prop>)"
      R"(<lp1:resourcetype/><lp1:getcontentlength> 1536 </lp1:getcontentlength>)"
      R"(<lp1:getlastmodified>Fri, 12 Jan 2024 10:15:00 GMT</lp1:getlastmodified></D:prop>)"
      R"(<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>)" +
      response("/remote.php/webdav/Docs/Old/", "<x:resourcetype xmlns:x=\"DAV:\"/>", "g0") +
      response("/remote.php/webdav/Docs/Sub", "<g1:resourcetype><g1:collection/></g1:resourcetype>", "g1"));
  auto files = parse_webdav_multistatus(xml, "", "/Docs/", "Docs");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 3u);
  const ScanFile& pdf = (*files)[0];
  EXPECT_EQ(pdf.id, "/Docs/Report 2024.pdf");
  EXPECT_EQ(pdf.name, "Report 2024.pdf");
  EXPECT_EQ(pdf.path, "Docs/Report 2024.pdf");
  EXPECT_EQ(pdf.size, 1536u);
  EXPECT_EQ(pdf.modified, "Fri, 12 Jan 2024 10:15:00 GMT");
  EXPECT_FALSE(pdf.is_folder);
  EXPECT_FALSE(pdf.hash);
  EXPECT_EQ((*files)[1].id, "/Docs/Old/");  // a trailing "/" makes a folder even without collection
  EXPECT_TRUE((*files)[1].is_folder);
  EXPECT_EQ((*files)[2].id, "/Docs/Sub/");  // a collection gets its "/"
  EXPECT_TRUE((*files)[2].is_folder);
}

TEST(NextcloudMultistatus, OnlyTheLeadingWebdavRootBelowTheServerPathIsCut) {
  const std::string xml = multistatus(
      response("/cloud/remote.php/webdav/", kFolderProps) +
      response("/cloud/remote.php/webdav/A/remote.php/webdav/x.txt", "<D:getcontentlength>3</D:getcontentlength>") +
      response("https://host.example/cloud/remote.php/webdav/y.txt", "") +  // an absolute href
      response("/remote.php/webdav/outside.txt", "") +                       // not below the account's root
      response("/cloud/remote.php/webdavX/z.txt", ""));
  auto files = parse_webdav_multistatus(xml, "/cloud", "/", "Root");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);  // x.txt lies three folders down, not in the root
  EXPECT_EQ((*files)[0].id, "/y.txt");
  // Listed from its own folder, x.txt keeps the inner "/remote.php/webdav" in its id.
  auto inner = parse_webdav_multistatus(xml, "/cloud", "/A/remote.php/webdav/", "Inner");
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->size(), 1u);
  EXPECT_EQ((*inner)[0].id, "/A/remote.php/webdav/x.txt");
  EXPECT_EQ((*inner)[0].path, "Inner/x.txt");
}

TEST(NextcloudMultistatus, OddRepliesAndValues) {
  // A property in a 404 propstat does not count; sizes that are not plain digits give 0.
  const std::string xml = multistatus(
      response("/remote.php/webdav/a", "<D:getcontentlength>77</D:getcontentlength>", "D", "HTTP/1.1 404 Not Found") +
      response("/remote.php/webdav/b", "<D:getcontentlength>12a</D:getcontentlength>") +
      response("/remote.php/webdav/c%zz%2", "") +  // "%" without two hex digits stays
      response("/remote.php/webdav/d%FF", "") +    // not UTF-8 once decoded: used undecoded
      response("", ""));                           // no href: skipped
  auto files = parse_webdav_multistatus(xml, "", "/", "R");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 4u);
  EXPECT_EQ((*files)[0].size, 0u);
  EXPECT_EQ((*files)[1].size, 0u);
  EXPECT_EQ((*files)[2].id, "/c%zz%2");
  EXPECT_EQ((*files)[3].id, "/d%FF");

  EXPECT_FALSE(parse_webdav_multistatus("<D:multistatus xmlns:D=\"DAV:\"><D:response>", "", "/", "R"));
  auto other = parse_webdav_multistatus("<html><body>hello</body></html>", "", "/", "R");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty());
  // "response" in another namespace is not a DAV response.
  auto foreign = parse_webdav_multistatus(
      R"(<D:multistatus xmlns:D="DAV:"><x:response xmlns:x="urn:x"><x:href>/remote.php/webdav/q</x:href></x:response></D:multistatus>)",
      "", "/", "R");
  ASSERT_TRUE(foreign);
  EXPECT_TRUE(foreign->empty());
}

TEST(NextcloudScanRole, ListsDatesAsYearMonthDay) {
  // The server's getlastmodified text, and the date the scan shows for it.
  const std::pair<std::string, std::string> dates[] = {
      {"Fri, 12 Jan 2024 10:15:00 GMT", "2024-01-12"},
      {"Mon, 5 Feb 2024 08:00:00 GMT", "2024-02-05"},
      {"Sun, 31 Dec 2023 23:59:59 GMT", "2023-12-31"},
      {"2024-03-04T10:00:00Z", "2024-03-04"},  // not an HTTP date: its first ten characters
      {"Wed, 06 Foo 2024 01:02:03 GMT", "Wed, 06 Fo"},
      {"", ""},
  };
  std::string responses = response("/remote.php/webdav/", kFolderProps);
  for (std::size_t i = 0; i < std::size(dates); ++i) {
    responses += response("/remote.php/webdav/f" + std::to_string(i),
                          "<D:getlastmodified>" + dates[i].first + "</D:getlastmodified>");
  }
  const std::string body = multistatus(responses);
  test_support::RecordingServer server(
      "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  const ScanListingEngine engine{};
  auto files =
      list_scan_folder("u:::p:::http://127.0.0.1:" + std::to_string(server.port()), "/", "Root", engine);
  ASSERT_TRUE(files) << files.error().text;
  ASSERT_EQ(files->size(), std::size(dates));
  for (std::size_t i = 0; i < std::size(dates); ++i) EXPECT_EQ((*files)[i].modified, dates[i].second) << i;
}

TEST(NextcloudWebdav, PathsAndAddresses) {
  EXPECT_EQ(item_path(""), "/");
  EXPECT_EQ(item_path("Photos"), "/Photos");
  EXPECT_EQ(item_path("/Photos/Trip/"), "/Photos/Trip/");
  EXPECT_EQ(webdav_url("https://h/nc", "/My Files/a+b#%.txt"), "https://h/nc/remote.php/webdav/My%20Files/a%2Bb%23%25.txt");
  EXPECT_EQ(webdav_url("cloud.example", "/"), "https://cloud.example/remote.php/webdav/");
  EXPECT_EQ(server_path("https://h"), "");
  EXPECT_EQ(server_path("https://h:8443/my%20cloud/"), "/my cloud");
  EXPECT_EQ(server_path("https://h/nc?x=1"), "/nc");
}

using NextcloudPeer = testing::DavPeerTest;

TEST_F(NextcloudPeer, ListsAFolderWithAwkwardNames) {
  testing::write_awkward_docs(*tree);

  auto root = list_nextcloud_folder_for_scan(peer->account, tree->id(), tree->name());
  ASSERT_TRUE(root) << root.error().text;
  ASSERT_EQ(root->size(), 1u);
  EXPECT_EQ((*root)[0].id, tree->id() + "Docs/");
  EXPECT_TRUE((*root)[0].is_folder);

  // The id of a folder found by a listing lists that folder in turn.
  auto docs = list_nextcloud_folder_for_scan(peer->account, (*root)[0].id, (*root)[0].path);
  ASSERT_TRUE(docs) << docs.error().text;
  testing::expect_awkward_docs(*docs, *tree, [&](const std::string& name, const ScanFile& file) {
    EXPECT_EQ(file.path, tree->name() + "/Docs/" + name);
    EXPECT_EQ(file.size, 5u);
    EXPECT_TRUE(file.modified.ends_with(" GMT")) << file.modified;
  });

  // The same folder named without its leading or trailing "/".
  auto bare = list_nextcloud_folder_for_scan(peer->account, tree->name() + "/Docs", "Docs");
  ASSERT_TRUE(bare) << bare.error().text;
  EXPECT_EQ(bare->size(), kAwkwardNames.size() + 1);
}

TEST_F(NextcloudPeer, RefusalsNameTheStatusAndNoSecret) {
  auto refused = list_nextcloud_folder_for_scan(with_wrong_password(), tree->id(), "R");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Nextcloud PROPFIND error: HTTP 401 Unauthorized");

  auto missing = list_nextcloud_folder_for_scan(peer->account, tree->id() + "nowhere/", "R");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "Nextcloud PROPFIND error: HTTP 404 Not Found");

  // Credentials written into the server URL never reach an error text.
  DavAccount down{peer->account.user, peer->account.password, "http://alice:url-secret@127.0.0.1:1/?token=tok-secret"};
  auto unreachable = list_nextcloud_folder_for_scan(down, "/", "R");
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().text.starts_with("error sending request for url (")) << unreachable.error().text;
  EXPECT_TRUE(test_support::contains_no_secret(unreachable.error().text,
                                               {"url-secret", "tok-secret", peer->account.password}));
}

TEST_F(NextcloudPeer, RangedReadsComeBackAsAsked) {
  tree->write("r.bin", "0123456789");
  auto part = read_nextcloud_range(peer->account, tree->id() + "r.bin", {2, 5});
  ASSERT_TRUE(part) << part.error().text;
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "2345");
}

}  // namespace
}  // namespace qd::services::nextcloud
