// The Azure scan listing: credential forms, the date text and paging against a scripted Blob service on
// loopback, and the azurite peer (QD_PEER_AZURE_BLOB_ENDPOINT) for containers and blobs over several
// pages with awkward names, the empty account, and the public-cloud address through a local TLS relay.
#include "services/azure_blob/scan_listing.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <functional>
#include <map>

#include "platform/azure/azurite_test_support.h"
#include "platform/http/http.h"
#include "services/scripted_http_test_support.h"
#include "test_support.h"

namespace qd::services::azure_blob {
namespace {


using azure::testing::kScriptedToken;

TEST(AzureCredential, SplitsAtEverySeparator) {
  auto four = read_azure_credential("key:::acct:::a2V5:::extra");
  ASSERT_TRUE(four);
  EXPECT_EQ(four->name, "acct");
  EXPECT_EQ(four->key, "a2V5");
  auto three = read_azure_credential("key:::acct:::");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->key, "");
  for (const char* bad : {"", "key", "key:::acct", "key::acct::k"}) {
    auto refused = read_azure_credential(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().text, "Invalid Azure credentials");
  }
}

TEST(AzureLastModified, WritesDateHourWithoutZeroFractionAndOffset) {
  const std::pair<const char*, const char*> cases[] = {
      {"Tue, 05 Mar 2024 09:05:03 GMT", "2024-03-05 9:05:03.0 +00:00:00"},
      {"Sun, 31 Dec 2023 23:59:59 GMT", "2023-12-31 23:59:59.0 +00:00:00"},
      {"Mon, 01 Jan 2024 00:00:00 GMT", "2024-01-01 0:00:00.0 +00:00:00"},
      {"Thu, 29 Feb 2024 12:30:00 GMT", "2024-02-29 12:30:00.0 +00:00:00"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(format_last_modified(in), out) << in;
  for (const char* bad :
       {"", "2024-03-05T09:05:03Z", "Fri, 30 Feb 2024 09:05:03 GMT", "Tue, 05 Mar 2024 24:05:03 GMT",
        "Tue, 05 Mrz 2024 09:05:03 GMT", "Tue, 05 Mar 2024 09:05:03 UTC", "Tue, 5 Mar 2024 09:05:03 GMT"}) {
    EXPECT_EQ(format_last_modified(bad), "") << bad;
  }
}

TEST(AzureScanListing, ShortCredentialsSendNothing) {
  test_support::RecordingServer server;
  auto files =
      list_azure_blobs("key:::devstoreaccount1", {server.url("/devstoreaccount1"), {}, kMaxListingPages});
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().text, "Invalid Azure credentials");
  EXPECT_EQ(server.connections(), 0u);
  // In the public cloud the account name becomes the host: one that is not a name sends nothing either.
  auto foreign = list_azure_blobs("key:::evil.example.com/x?:::" + http::base64_encode("k"));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(
      foreign.error().text,
      "Azure container list error: The storage account name must be 3 to 24 lower-case letters and digits.");
}

// A Blob service on loopback whose replies a test scripts by request target; every target is recorded.
class ScriptedBlobService : public testing::ScriptedHttpTest {
 protected:
  using Reply = std::function<void(const std::string& target, httplib::Response&)>;
  BlobService service(std::size_t max_pages = kMaxListingPages) const {
    return {url("/devstoreaccount1"), std::nullopt, max_pages};
  }
  void script(Reply reply) {
    ScriptedHttpTest::script(
        [reply = std::move(reply)](const std::string& target, int, httplib::Response& r) {
          reply(target, r);
        });
  }
};

std::string containers_xml(const std::vector<std::string>& names, const std::string& next = {}) {
  std::string xml = "<EnumerationResults><Containers>";
  for (const auto& name : names) xml += "<Container><Name>" + name + "</Name></Container>";
  return xml + "</Containers><NextMarker>" + next + "</NextMarker></EnumerationResults>";
}

std::string blobs_xml(const std::vector<std::string>& names, const std::string& next = {}) {
  std::string xml = "<EnumerationResults><Blobs>";
  for (const auto& name : names) {
    xml += "<Blob><Name>" + name +
           "</Name><Properties><Last-Modified>Tue, 05 Mar 2024 09:05:03 GMT</Last-Modified>"
           "<Content-Length>" +
           std::to_string(name.size()) + "</Content-Length></Properties></Blob>";
  }
  return xml + "<BlobPrefix><Name>virtual/</Name></BlobPrefix></Blobs><NextMarker>" + next +
         "</NextMarker></EnumerationResults>";
}

TEST_F(ScriptedBlobService, PagesOfContainersAndBlobsInOrder) {
  script([](const std::string& target, httplib::Response& r) {
    const std::map<std::string, std::string> replies = {
        {"/devstoreaccount1/?comp=list", containers_xml({"backup", "media"}, "m/1+")},
        {"/devstoreaccount1/?comp=list&marker=m%2F1%2B", containers_xml({"zeta"})},
        {"/devstoreaccount1/backup?restype=container&comp=list", blobs_xml({"photos/2021/a.jpg"}, "b1")},
        {"/devstoreaccount1/backup?restype=container&comp=list&marker=b1", blobs_xml({"b.txt"})},
        {"/devstoreaccount1/media?restype=container&comp=list", blobs_xml({})},
        {"/devstoreaccount1/zeta?restype=container&comp=list", blobs_xml({"z"})},
    };
    auto found = replies.find(target);
    if (found == replies.end()) {
      r.status = 404;
      return;
    }
    r.set_content(found->second, "application/xml");
  });
  auto files = list_azure_blobs(kScriptedToken, service());
  ASSERT_TRUE(files) << files.error().text;
  const std::string date = "2024-03-05 9:05:03.0 +00:00:00";
  const std::vector<ScanFile> expected = {
      {"backup|||photos/2021/a.jpg", "photos/2021/a.jpg", date, "backup/photos/2021/a.jpg", std::nullopt, 17,
       false},
      {"backup|||b.txt", "b.txt", date, "backup/b.txt", std::nullopt, 5, false},
      {"zeta|||z", "z", date, "zeta/z", std::nullopt, 1, false},
  };
  EXPECT_EQ(*files, expected);
  EXPECT_EQ(targets().size(), 6u);
}

TEST_F(ScriptedBlobService, AFailedOrEndlessPageFailsTheWholeListing) {
  struct Case {
    const char* what;
    Reply reply;
    std::size_t max_pages;
    std::string text_start;
  };
  const Case cases[] = {
      {"second container refused",
       [](const std::string& target, httplib::Response& r) {
         if (target.find("/media?") != std::string::npos) {
           r.status = 404;
           r.set_header("x-ms-error-code", "ContainerNotFound");
           return;
         }
         r.set_content(target.find("restype") == std::string::npos ? containers_xml({"backup", "media"})
                                                                   : blobs_xml({"a.txt"}),
                       "application/xml");
       },
       kMaxListingPages,
       "Azure blob list error: HttpError { Status: 404, Error Code: ContainerNotFound, Body: \"\""},
      {"container page refused", [](const std::string&, httplib::Response& r) { r.status = 500; },
       kMaxListingPages,
       "Azure container list error: HttpError { Status: 500, Error Code: <unknown error code>"},
      {"blob marker repeated",
       [](const std::string& target, httplib::Response& r) {
         r.set_content(target.find("restype") == std::string::npos ? containers_xml({"backup"})
                                                                   : blobs_xml({"a.txt"}, "same"),
                       "application/xml");
       },
       kMaxListingPages, "Azure blob list error: the service sent the same page marker twice"},
      {"container marker repeated",
       [](const std::string& target, httplib::Response& r) {
         r.set_content(containers_xml({}, "m" + std::to_string(target.size())), "application/xml");
       },
       kMaxListingPages, "Azure container list error: the service sent the same page marker twice"},
      {"more blob pages than the cap",
       [](const std::string& target, httplib::Response& r) {
         r.set_content(target.find("restype") == std::string::npos ? containers_xml({"backup"})
                                                                   : blobs_xml({"a.txt"}, "n" + target),
                       "application/xml");
       },
       3, "Azure blob list error: the listing has more than 3 pages"},
      {"not a listing",
       [](const std::string&, httplib::Response& r) { r.set_content("<html>sign in</html>", "text/html"); },
       kMaxListingPages,
       "Azure container list error: error decoding response body for url (http://127.0.0.1:"},
  };
  for (const auto& c : cases) {
    script(c.reply);
    auto files = list_azure_blobs(kScriptedToken, service(c.max_pages));
    ASSERT_FALSE(files) << c.what;
    EXPECT_TRUE(files.error().text.starts_with(c.text_start)) << c.what << ": " << files.error().text;
    targets();
  }
}

// The test's own blobs in a listing of the whole account. The Azure tests take turns on the emulator, but a
// run that was killed may have left containers behind.
std::vector<ScanFile> in_container(const std::vector<ScanFile>& files, const std::string& container) {
  std::vector<ScanFile> mine;
  for (const auto& file : files) {
    if (file.id.starts_with(container + "|||")) mine.push_back(file);
  }
  std::ranges::sort(mine, {}, &ScanFile::id);
  return mine;
}

const std::vector<std::string> kAwkwardNames = {
    "sp ace/a+b (copy).txt", "100% #1.txt", "\xC3\xA9t\xC3\xA9/\xC3\xBC~.txt",
    "photos/2021/a.jpg",     "plain.txt",
};

TEST(AzureScanPeer, ListsEveryBlobOverSeveralPages) {
  QD_REQUIRE_AZURITE(peer);
  qd::azure::testing::TestContainer first(peer), second(peer);
  ASSERT_TRUE(first.created() && second.created());
  for (const auto& name : kAwkwardNames) ASSERT_TRUE(first.put(name, "content of " + name)) << name;
  ASSERT_TRUE(second.put("only.bin", ""));

  std::vector<ScanFile> expected;
  for (const auto& name : kAwkwardNames) {
    expected.push_back({first.name() + "|||" + name, name, "", first.name() + "/" + name, std::nullopt,
                        ("content of " + name).size(), false});
  }
  std::ranges::sort(expected, {}, &ScanFile::id);
  // Pages of two: several container pages, and three blob pages for the first container.
  for (std::optional<unsigned> page_size : {std::optional<unsigned>(2), std::optional<unsigned>()}) {
    auto files = list_azure_blobs(peer.token(), {peer.endpoint, page_size, kMaxListingPages});
    ASSERT_TRUE(files) << files.error().text;
    auto mine = in_container(*files, first.name());
    ASSERT_EQ(mine.size(), expected.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
      EXPECT_TRUE(mine[i].modified.ends_with(".0 +00:00:00")) << mine[i].modified;
      mine[i].modified.clear();
      EXPECT_EQ(mine[i], expected[i]);
    }
    auto empty_blob = in_container(*files, second.name());
    ASSERT_EQ(empty_blob.size(), 1u);
    EXPECT_EQ(empty_blob[0].size, 0u);
  }
}

TEST(AzureScanPeer, AccountWithoutContainersListsNothing) {
  auto endpoint = test_support::env("QD_PEER_AZURE_EMPTY_BLOB_ENDPOINT");
  auto account = test_support::env("QD_PEER_AZURE_EMPTY_ACCOUNT");
  auto key = test_support::env("QD_PEER_AZURE_EMPTY_KEY");
  if (!endpoint || !account || !key) GTEST_SKIP() << "QD_PEER_AZURE_EMPTY_* are not set (scripts/peers)";
  auto files =
      list_azure_blobs("key:::" + *account + ":::" + *key, {*endpoint, std::nullopt, kMaxListingPages});
  ASSERT_TRUE(files) << files.error().text;
  EXPECT_TRUE(files->empty());
}

TEST(AzureScanPeer, PublicCloudAddressThroughTheHostMap) {
  QD_REQUIRE_AZURITE(peer);
#ifndef QD_TEST_SEAMS
  GTEST_SKIP() << "needs a test build (-DQD_TEST_SEAMS=ON) for the test host map";
#else
  qd::azure::testing::TestContainer container(peer);
  ASSERT_TRUE(container.created());
  ASSERT_TRUE(container.put("sp ace/a+b.txt", "abc"));
  test_support::TlsRelay relay(peer.account + ".blob.core.windows.net", peer.origin());
  http::testing::reset();
  http::testing::set_loopback_only(true);
  http::testing::set_extra_ca_pem(relay.ca_text());
  http::testing::add_connect_to(relay.connect_to_entry());
  auto files = list_azure_blobs(peer.token(), {});
  http::testing::reset();
  ASSERT_TRUE(files) << files.error().text;
  auto mine = in_container(*files, container.name());
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].id, container.name() + "|||sp ace/a+b.txt");
  EXPECT_EQ(mine[0].size, 3u);
#endif
}

}  // namespace
}  // namespace qd::services::azure_blob
