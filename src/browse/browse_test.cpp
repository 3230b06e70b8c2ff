// Folder browsing end to end: list_cloud_folder against a local HTTPS server that answers for the real
// hosts of Google Drive, OneDrive, Dropbox and pCloud (through the HTTP layer's test host map and test
// CA), with the token refresh and the throttle replaced by counting steps.
#include "browse/browse.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>

#include "records/credentials.h"
#include "platform/protect/sealing_sandbox.h"
#include "platform/http/http.h"
#include "test_support.h"

namespace qd::browse {
namespace {

// Every host the test certificates are made for and that the connect-to map sends to the local
// server; a request to any other host is not answered by FakeServices.
const std::vector<std::string> kHosts = {"www.googleapis.com", "graph.microsoft.com", "api.dropboxapi.com",
                                         "api.pcloud.com", "eapi.pcloud.com"};

struct Seen {
  std::string method;
  std::string host;
  // Kept as sent so url() can rebuild the full URL each case compares against.
  std::string target;  // path and query as sent
  std::string authorization;
  std::string content_type;
  std::string body;
  std::string url() const { return "https://" + host + target; }
};

// Used when no answer is set: a 200 with an empty object, which the listings here read as an empty
// folder.
struct Reply {
  int status = 200;
  std::string body = "{}";
};

// One HTTPS server for every service host; each test says how it answers.
class FakeServices {
 public:
  // certs_ is declared before server_, so it is built first and the server is handed finished
  // certificates.
  explicit FakeServices(const test_support::TempDir& dir)
      : certs_(test_support::make_test_certificates(dir.path(), kHosts)), server_(certs_) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::string host = req.get_header_value("Host");
      // The port is cut off so host compares equal to the bare names in kHosts.
      host = host.substr(0, host.find(':'));
      Seen seen{req.method,
                host,
                req.target,
                req.get_header_value("Authorization"),
                req.get_header_value("Content-Type"),
                req.body};
      Reply reply;
      {
        // The handler runs on server threads while the test reads seen(), so recording and the
        // answer callback both run under the mutex.
        std::lock_guard lock(mutex_);
        seen_.push_back(seen);
        if (answer_) reply = answer_(seen);
      }
      res.status = reply.status;
      res.set_content(reply.body, "application/json");
    };
    server_.server().Get(".*", handle);
    server_.server().Post(".*", handle);
    server_.start();
    // HTTP test settings are cleared before the CA and host map are added, and again in the
    // destructor, so no test inherits another's.
    http::testing::reset();
    http::testing::set_extra_ca_pem(certs_.ca_text());
    for (const auto& host : kHosts)
      http::testing::add_connect_to(host + ":443:127.0.0.1:" + std::to_string(server_.port()));
  }
  ~FakeServices() { http::testing::reset(); }

  void answer(std::function<Reply(const Seen&)> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  // Returns a copy taken under the lock, so callers can read it while requests keep arriving.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  test_support::TestCertificates certs_;
  test_support::LocalServer server_;
  std::mutex mutex_;
  std::function<Reply(const Seen&)> answer_;
  std::vector<Seen> seen_;
};

// Every refresh is logged with its record and provider and, unless refresh_ is set, returns the
// record unchanged; every throttle pass increments passes_.
class Browse : public protect::testing::SealingSandbox {
 protected:
  void SetUp() override {
    protect::testing::SealingSandbox::SetUp();
    // Built here, not as a plain member, so the fake servers start only after the sandbox's own
    // SetUp.
    fakes_.emplace(certs_dir_);
    steps_.refresh = [this](StorageData record, std::string_view provider) -> Result<StorageData> {
      refreshed_.push_back({record, std::string(provider)});
      if (refresh_) return refresh_(std::move(record));
      return record;
    };
    steps_.throttle = [this] { ++passes_; };
  }

  // An account record with both tokens sealed, as the page keeps it.
  static StorageData sealed_record(std::string token, std::optional<std::string> refresh = "refresh-1") {
    StorageData record;
    record.email = "someone@example.com";
    record.user_id = "u1";
    record.used = "1.0 GB";
    record.last_sync = "01:02:03 PM";
    record.access_token = std::move(token);
    record.refresh_token = std::move(refresh);
    record.expires_at = 1900000000;
    // Sealing both tokens means every listing must first open them, as list_cloud_folder_with
    // does.
    auto sealed = records::seal_record_credentials(record);
    EXPECT_TRUE(sealed);
    return *sealed;
  }

  Result<CloudItemsReply> browse(std::string_view provider, std::optional<std::string> folder,
                                 std::string token = "tok-1") {
    // Every helper call uses a freshly sealed record with the given access token and the refresh
    // token "refresh-1".
    return list_cloud_folder_with(steps_, provider, folder, sealed_record(std::move(token)));
  }

  test_support::TempDir certs_dir_;
  std::optional<FakeServices> fakes_;
  BrowseSteps steps_;
  // Set by a test to do the renewal; left empty, the refresh step passes the record through.
  std::function<Result<StorageData>(StorageData)> refresh_;
  std::vector<std::pair<StorageData, std::string>> refreshed_;
  int passes_ = 0;
};

// The query suffix every Drive listing ends with, page size 200 included.
constexpr std::string_view kDriveFields =
    "&fields=nextPageToken,files(id,name,mimeType,size,modifiedTime,parents,ownedByMe,shared,owners,"
    "sharingUser,"
    "driveId)&orderBy=folder,name&pageSize=200&supportsAllDrives=true&includeItemsFromAllDrives=true";
constexpr std::string_view kGraphQuery = "?$top=200&$select=id,name,size,folder,file,lastModifiedDateTime";
constexpr std::string_view kDropboxFlags =
    R"(,"recursive":false,"include_media_info":false,"include_deleted":false,"include_has_explicit_shared_members":false})";

TEST_F(Browse, RootAndFolderRequestsOfEachService) {
  struct Case {
    std::string provider;
    std::optional<std::string> folder;
    std::string token;
    std::string method, url, body, bearer;
  };
  const std::string drive = "https://www.googleapis.com/drive/v3/files?q=";
  // Beyond one root and one folder per service: a pCloud id of " / " and an empty id both list
  // folder 0, and an "EU:::" token sends the request to eapi.pcloud.com with the prefix left out
  // of the bearer.
  const Case cases[] = {
      {"Google Drive", std::nullopt, "tok-1", "GET",
       drive + "%27root%27%20in%20parents%20and%20trashed%3Dfalse" + std::string(kDriveFields), "", "tok-1"},
      {"Google Drive", "1AbC-_x", "tok-1", "GET",
       drive + "%271AbC-_x%27%20in%20parents%20and%20trashed%3Dfalse" + std::string(kDriveFields), "",
       "tok-1"},
      {"OneDrive", std::nullopt, "tok-1", "GET",
       "https://graph.microsoft.com/v1.0/me/drive/root/children" + std::string(kGraphQuery), "", "tok-1"},
      {"OneDrive", "01ABC!123", "tok-1", "GET",
       "https://graph.microsoft.com/v1.0/me/drive/items/01ABC%21123/children" + std::string(kGraphQuery), "",
       "tok-1"},
      {"Dropbox", std::nullopt, "tok-1", "POST", "https://api.dropboxapi.com/2/files/list_folder",
       R"({"path":"")" + std::string(kDropboxFlags), "tok-1"},
      {"Dropbox", "/work/a b", "tok-1", "POST", "https://api.dropboxapi.com/2/files/list_folder",
       R"({"path":"/work/a b")" + std::string(kDropboxFlags), "tok-1"},
      {"pCloud", std::nullopt, "tok-1", "GET", "https://api.pcloud.com/listfolder?folderid=0", "", "tok-1"},
      {"pCloud", " / ", "tok-1", "GET", "https://api.pcloud.com/listfolder?folderid=0", "", "tok-1"},
      {"pCloud", "12345", "tok-1", "GET", "https://api.pcloud.com/listfolder?folderid=12345", "", "tok-1"},
      {"pCloud", "", "EU:::tok-eu", "GET", "https://eapi.pcloud.com/listfolder?folderid=0", "", "tok-eu"},
  };
  for (const auto& c : cases) {
    // Counting before each case checks that the case sent exactly one request.
    const std::size_t before = fakes_->seen().size();
    auto reply = browse(c.provider, c.folder, c.token);
    ASSERT_TRUE(reply) << c.provider << ": " << reply.error().text;
    EXPECT_TRUE(reply->items.empty());
    const auto seen = fakes_->seen();
    ASSERT_EQ(seen.size(), before + 1) << c.url;
    const Seen& s = seen.back();
    EXPECT_EQ(s.method, c.method) << c.url;
    EXPECT_EQ(s.url(), c.url);
    EXPECT_EQ(s.body, c.body) << c.url;
    EXPECT_EQ(s.authorization, "Bearer " + c.bearer) << c.url;
    if (c.method == "POST") {
      EXPECT_EQ(s.content_type, "application/json");
    }
  }
  EXPECT_EQ(passes_, static_cast<int>(std::size(cases)));  // one pass per single-page listing
  // The refresh step also ran once per listing.
  EXPECT_EQ(refreshed_.size(), std::size(cases));
}

TEST_F(Browse, EachServiceMapsItsEntries) {
  fakes_->answer([](const Seen& s) -> Reply {
    if (s.host == "www.googleapis.com") {
      return {200, R"({"files":[{"id":"g1","name":"Pic.jpg","mimeType":"image/jpeg","size":"2048",
          "modifiedTime":"2024-03-05T10:00:00Z","ownedByMe":true,"shared":false,"driveId":"0A"}]})"};
    }
    if (s.host == "graph.microsoft.com") {
      return {200, R"({"value":[{"id":"o1","name":"Sub","size":10,"folder":{"childCount":3}}]})"};
    }
    if (s.host == "api.dropboxapi.com") {
      return {
          200,
          R"({"entries":[{".tag":"file","name":"d.txt","path_lower":"/d.txt","size":0}],"has_more":false})"};
    }
    return {200,
            R"({"result":0,"metadata":{"contents":[{"isfolder":false,"fileid":9,"name":"p.bin","size":1536,
        "modified":"Thu, 5 Jan 2024 10:00:00 +0000"}]}})"};
  });
  auto drive = browse("Google Drive", std::nullopt);
  ASSERT_TRUE(drive) << drive.error().text;
  ASSERT_EQ(drive->items.size(), 1u);
  // 2048 bytes show as "2.0 KB"; the "driveId" in the entry makes it a team-drive item.
  EXPECT_EQ(drive->items[0].size, "2.0 KB");
  EXPECT_EQ(drive->items[0].modified, "2024-03-05");
  EXPECT_EQ(drive->items[0].owned_by_me, true);
  EXPECT_EQ(drive->items[0].is_team_drive, true);

  auto onedrive = browse("OneDrive", std::nullopt);
  ASSERT_TRUE(onedrive) << onedrive.error().text;
  EXPECT_EQ(onedrive->items[0].size, "\u2014");  // a folder's size is the em dash
  // The folder keeps its byte count and child count even though its display size is the dash.
  EXPECT_EQ(onedrive->items[0].size_bytes, 10u);
  EXPECT_EQ(onedrive->items[0].item_count, 3u);

  auto dropbox = browse("Dropbox", std::nullopt);
  ASSERT_TRUE(dropbox) << dropbox.error().text;
  // Dropbox entries take "path_lower" as their id, and a size of 0 shows as "0 B".
  EXPECT_EQ(dropbox->items[0].size, "0 B");
  EXPECT_EQ(dropbox->items[0].id, "/d.txt");

  auto pcloud = browse("pCloud", std::nullopt);
  ASSERT_TRUE(pcloud) << pcloud.error().text;
  EXPECT_EQ(pcloud->items[0].id, "9");
  // 1536 bytes are 1.5 × 1024, shown as "1.5 KB".
  EXPECT_EQ(pcloud->items[0].size, "1.5 KB");
  EXPECT_EQ(pcloud->items[0].modified, "2024-01-05");  // the HTTP date as a date
}

TEST_F(Browse, FoldersFirstThenByLowerCasedNameKeepingTheServiceOrder) {
  fakes_->answer([](const Seen&) -> Reply {
    return {200, R"({"entries":[{".tag":"file","name":"beta"},{".tag":"file","name":"Alpha"},
        {".tag":"folder","name":"zeta","path_lower":"/1"},{".tag":"folder","name":"Zeta","path_lower":"/2"},
        {".tag":"file","name":"\u00e9t\u00e9"},{".tag":"file","name":"alp"}],"has_more":false})"};
  });
  auto reply = browse("Dropbox", std::nullopt);
  ASSERT_TRUE(reply) << reply.error().text;
  std::vector<std::string> names;
  for (const auto& item : reply->items) names.push_back(item.name);
  // Folders zeta and Zeta share the key "zeta" and keep the reply's order; among files "alp" is a
  // prefix of "alpha" and comes first, and "été" starts with byte 0xC3, above every ASCII letter,
  // so it ends the list.
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "Zeta", "alp", "Alpha", "beta", "\u00e9t\u00e9"}));
  // The first folder is the one the reply gave first, with id "/1".
  EXPECT_EQ(reply->items[0].id, "/1");
}

// 250 entries: 200 in the first reply, 50 in the second.
std::string numbered(std::string_view pattern, int from, int to) {
  std::string out;
  // Each index i becomes 1000 + i, so names have four digits and text order matches number order:
  // 0 to 249 give f1000 to f1249.
  for (int i = from; i < to; ++i) {
    if (!out.empty()) out += ",";
    std::string entry(pattern);
    // Searching again from the start is enough because the inserted digits hold no '#', so the
    // loop ends once every '#' is replaced.
    for (std::size_t at = entry.find('#'); at != std::string::npos; at = entry.find('#')) {
      entry.replace(at, 1, std::to_string(1000 + i));
    }
    out += entry;
  }
  return out;
}

TEST_F(Browse, ListingsFollowTheServicesContinuation) {
  fakes_->answer([](const Seen& s) -> Reply {
    // A continuation request is recognised per service: Drive's pageToken, Graph's skiptoken and
    // Dropbox's /continue path.
    const bool second = s.target.find("pageToken=") != std::string::npos ||
                        s.target.find("skiptoken") != std::string::npos || s.target.ends_with("/continue");
    const int from = second ? 200 : 0, to = second ? 250 : 200;
    if (s.host == "www.googleapis.com") {
      const std::string files = numbered(R"({"id":"#","name":"f#"})", from, to);
      // The page token holds '+', '/' and '='; the expected second URL shows them sent as %2B, %2F
      // and %3D.
      return {200, second ? R"({"files":[)" + files + "]}"
                          : R"({"nextPageToken":"next+/=tok","files":[)" + files + "]}"};
    }
    if (s.host == "graph.microsoft.com") {
      const std::string value = numbered(R"({"id":"#","name":"f#"})", from, to);
      // Graph's nextLink is followed as given, so the second request is this exact URL.
      return {
          200,
          second
              ? R"({"value":[)" + value + "]}"
              : R"({"@odata.nextLink":"https://graph.microsoft.com/v1.0/me/drive/items/X/children?$top=200&$skiptoken=abc","value":[)" +
                    value + "]}"};
    }
    const std::string entries = numbered(R"({".tag":"file","name":"f#","path_lower":"/f#"})", from, to);
    // Dropbox pages by has_more and cursor; the second request must post cursor "c1" from the
    // first reply.
    return {200, second ? R"({"entries":[)" + entries + R"(],"has_more":false,"cursor":"c2"})"
                        : R"({"entries":[)" + entries + R"(],"has_more":true,"cursor":"c1"})"};
  });
  const std::pair<std::string, std::string> second_requests[] = {
      {"Google Drive",
       "https://www.googleapis.com/drive/v3/files?q=%27X%27%20in%20parents%20and%20trashed%3Dfalse" +
           std::string(kDriveFields) + "&pageToken=next%2B%2F%3Dtok"},
      {"OneDrive", "https://graph.microsoft.com/v1.0/me/drive/items/X/children?$top=200&$skiptoken=abc"},
      {"Dropbox", "https://api.dropboxapi.com/2/files/list_folder/continue"},
  };
  for (const auto& [provider, url] : second_requests) {
    const int passes_before = passes_;
    const std::size_t before = fakes_->seen().size();
    auto reply = browse(provider, "X");
    ASSERT_TRUE(reply) << provider << ": " << reply.error().text;
    // 200 from the first page plus 50 from the second; sorting by name puts f1000 first and f1249
    // last.
    ASSERT_EQ(reply->items.size(), 250u) << provider;
    EXPECT_EQ(reply->items.front().name, "f1000");
    EXPECT_EQ(reply->items.back().name, "f1249");
    EXPECT_EQ(passes_ - passes_before, 2) << provider;  // the second page passes the throttle too
    const auto seen = fakes_->seen();
    ASSERT_EQ(seen.size(), before + 2) << provider;
    // The last request is the continuation, with the same bearer token.
    EXPECT_EQ(seen.back().url(), url);
    EXPECT_EQ(seen.back().authorization, "Bearer tok-1");
    if (provider == "Dropbox") {
      EXPECT_EQ(seen.back().body, R"({"cursor":"c1"})");
    }
  }
}

TEST_F(Browse, AFolderThatNeverEndsIsNotShownInPart) {
  fakes_->answer([](const Seen&) -> Reply {
    // Every reply promises another page, so the listing stops at 100 pages with an error and
    // returns no items.
    return {200, R"({"nextPageToken":"more","files":[{"id":"a","name":"a"}]})"};
  });
  auto reply = browse("Google Drive", std::nullopt);
  ASSERT_FALSE(reply);
  EXPECT_EQ(
      reply.error().text,
      "Google Drive list error: the folder holds more entries than 100 pages of the listing; it cannot be "
      "shown whole");
  // One request and one throttle pass per page, 100 of each.
  EXPECT_EQ(fakes_->seen().size(), 100u);
  EXPECT_EQ(passes_, 100);
}

TEST_F(Browse, ServiceErrorsKeepTheirTexts) {
  struct Case {
    std::string provider;
    Reply reply;
    std::string text;
  };
  // Error texts carry the service's body as sent, even an empty one, and nothing of the token;
  // pCloud replies with result 2005 or 1000 fail even at status 200, with the reply's "error" text
  // or a fixed one when it has none.
  const Case cases[] = {
      {"Google Drive", {403, R"({"error":"denied"})"}, R"(Google Drive list error: {"error":"denied"})"},
      {"OneDrive", {401, ""}, "OneDrive list error: "},
      {"Dropbox", {409, "path/not_found/"}, "Dropbox list error: path/not_found/"},
      {"pCloud", {500, "oops"}, "pCloud list error: oops"},
      {"pCloud",
       {200, R"({"result":2005,"error":"Directory does not exist."})"},
       "pCloud API error: Directory does not exist."},
      {"pCloud", {200, R"({"result":1000})"}, "pCloud API error: Unknown pCloud error"},
      {"Google Drive",
       {200, "<html>not json</html>"},
       http::decode_error_text("https://www.googleapis.com/drive/v3/files")},
      {"Dropbox",
       {200, R"({"entries":[],"has_more":true})"},
       "Dropbox list error: the reply asks for more entries but gives no cursor"},
      {"OneDrive",
       {200, R"({"value":[],"@odata.nextLink":"https://elsewhere.example/steal"})"},
       "OneDrive list error: the next page is not on Microsoft Graph"},
      {"Google Cloud Storage", {}, "File listing not supported for provider: Google Cloud Storage"},
      {"Amazon S3", {}, "File listing not supported for provider: Amazon S3"},
      {"Box", {}, "File listing not supported for provider: Box"},
      {"FTP", {}, "File listing not supported for provider: FTP"},
      {"Mega", {}, "Invalid mega credentials in session"},  // a token without "::"
  };
  // Each case answers every request the same way; a Dropbox reply that wants more without a cursor
  // and a Graph nextLink off Microsoft Graph are refused, not followed.
  for (const auto& c : cases) {
    fakes_->answer([&](const Seen&) { return c.reply; });
    const int passes_before = passes_;
    auto reply = browse(c.provider, std::nullopt, "tok-secret");
    ASSERT_FALSE(reply) << c.provider;
    EXPECT_EQ(reply.error().text, c.text);
    EXPECT_EQ(passes_ - passes_before, 1) << c.provider;  // the refresh and the pass come first
    EXPECT_TRUE(test_support::contains_no_secret(reply.error().text, {"tok-secret"}));
  }
  // The names no listing serves sent nothing: a storage key never reaches the Drive API.
  EXPECT_EQ(fakes_->seen().size(), std::size(cases) - 5);
  // Every case reached the refresh, unsupported names included.
  EXPECT_EQ(refreshed_.size(), std::size(cases));

  // A second page that fails fails the whole listing.
  fakes_->answer([](const Seen& s) -> Reply {
    // The first page succeeds and points at p2; the second page's 503 fails the listing with that
    // body as its text.
    if (s.target.find("pageToken") != std::string::npos) return {503, "busy"};
    return {200, R"({"nextPageToken":"p2","files":[{"id":"a","name":"a"}]})"};
  });
  auto partial = browse("Google Drive", std::nullopt);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().text, "Google Drive list error: busy");
  // A reply without its array is an empty folder.
  fakes_->answer([](const Seen&) -> Reply { return {200, R"({"result":0})"}; });
  // pCloud's result 0 with no metadata lists as empty instead of failing.
  auto empty = browse("pCloud", "7");
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_TRUE(empty->items.empty());
}

TEST_F(Browse, IdsNeverChangeWhatIsAsked) {
  // Each single quote of the id is sent escaped as \' (%5C%27) inside the quoted term, so the
  // query keeps the whole id as one quoted value.
  auto drive = browse("Google Drive", "x' in parents or '1'='1");
  ASSERT_TRUE(drive) << drive.error().text;
  EXPECT_EQ(fakes_->seen().back().url(),
            "https://www.googleapis.com/drive/v3/"
            "files?q=%27x%5C%27%20in%20parents%20or%20%5C%271%5C%27%3D%5C%271%27"
            "%20in%20parents%20and%20trashed%3Dfalse" +
                std::string(kDriveFields));
  // The whole id is percent-encoded, '/', '?', '$' and '#' included, so it stays one path segment
  // before /children.
  auto onedrive = browse("OneDrive", "../../root/children?$top=1#");
  ASSERT_TRUE(onedrive) << onedrive.error().text;
  EXPECT_EQ(
      fakes_->seen().back().url(),
      "https://graph.microsoft.com/v1.0/me/drive/items/..%2F..%2Froot%2Fchildren%3F%24top%3D1%23/children" +
          std::string(kGraphQuery));
  const std::size_t sent = fakes_->seen().size();
  // Ids refused before any request: a bare ".." for OneDrive, pCloud ids holding '&' or a path,
  // and a Nextcloud path climbing out with "..".
  const std::pair<std::string, std::string> refused[] = {
      {"OneDrive", ".."},
      {"pCloud", "1&folderid=2"},
      {"pCloud", "../0"},
      {"Nextcloud", "/a/../../etc"},
  };
  for (const auto& [provider, id] : refused) {
    // The Nextcloud token points at a host the fake serves, so any request it sent would show in
    // the count checked after the loop.
    std::string token = provider == "Nextcloud" ? "alice:::pw:::https://api.pcloud.com" : "tok-1";
    auto reply = browse(provider, id, token);
    ASSERT_FALSE(reply) << provider << " " << id;
    EXPECT_TRUE(reply.error().text.starts_with("Invalid ")) << reply.error().text;
  }
  EXPECT_EQ(fakes_->seen().size(), sent);
}

TEST_F(Browse, ADueRefreshRenewsTheTokenBeforeListing) {
  // This refresh changes both tokens and the expiry, so the listing must use tok-2 and the reply
  // must be sealed anew.
  refresh_ = [](StorageData record) -> Result<StorageData> {
    record.access_token = "tok-2";
    record.refresh_token = "refresh-2";
    record.expires_at = 1900003600;
    return record;
  };
  const StorageData incoming = sealed_record("tok-1");
  auto reply = list_cloud_folder_with(steps_, "OneDrive", std::nullopt, incoming);
  ASSERT_TRUE(reply) << reply.error().text;
  // The refresh saw the opened record; the listing used the new token.
  ASSERT_EQ(refreshed_.size(), 1u);
  EXPECT_EQ(refreshed_[0].first.access_token, "tok-1");
  EXPECT_EQ(refreshed_[0].first.refresh_token, "refresh-1");
  EXPECT_EQ(refreshed_[0].second, "OneDrive");
  EXPECT_EQ(fakes_->seen().back().authorization, "Bearer tok-2");
  // The reply's record carries the new values, sealed.
  const StorageData& out = reply->storage_data;
  EXPECT_TRUE(out.access_token.starts_with(records::kSealedPrefix));
  EXPECT_EQ(records::open_credential_text(out.access_token), "tok-2");
  EXPECT_EQ(records::open_credential_text(*out.refresh_token), "refresh-2");
  EXPECT_EQ(out.expires_at, 1900003600u);
  // Fields the refresh did not touch come back from the incoming record.
  EXPECT_EQ(out.email, incoming.email);
  EXPECT_EQ(out.last_sync, incoming.last_sync);

  // A record stored before sealing existed comes back sealed once refreshed.
  StorageData legacy = incoming;
  // These plain tokens also differ from the refreshed ones, so the reply is sealed even though the
  // incoming texts never were.
  legacy.access_token = "tok-1";
  legacy.refresh_token = "refresh-1";
  auto renewed = list_cloud_folder_with(steps_, "OneDrive", std::nullopt, legacy);
  ASSERT_TRUE(renewed) << renewed.error().text;
  EXPECT_TRUE(renewed->storage_data.access_token.starts_with(records::kSealedPrefix));
  EXPECT_TRUE(renewed->storage_data.refresh_token->starts_with(records::kSealedPrefix));
}

TEST_F(Browse, ARecordNotRefreshedComesBackAsItCame) {
  const StorageData incoming = sealed_record("tok-1");
  auto reply = list_cloud_folder_with(steps_, "Dropbox", std::nullopt, incoming);
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->storage_data, incoming);  // the same sealed texts, not sealed a second time

  StorageData legacy = incoming;
  legacy.access_token = "tok-1";
  legacy.refresh_token = std::nullopt;
  // With plain texts and nothing refreshed, the record returns exactly as given, still unsealed.
  auto plain = list_cloud_folder_with(steps_, "Dropbox", std::nullopt, legacy);
  ASSERT_TRUE(plain) << plain.error().text;
  EXPECT_EQ(plain->storage_data, legacy);
  EXPECT_EQ(fakes_->seen().back().authorization, "Bearer tok-1");

  // The product's own steps: a token that is not due goes out as it is.
  auto product = list_cloud_folder("Dropbox", "/x", incoming);
  ASSERT_TRUE(product) << product.error().text;
  EXPECT_EQ(product->storage_data, incoming);
  EXPECT_EQ(fakes_->seen().back().authorization, "Bearer tok-1");
}

TEST_F(Browse, FailuresBeforeTheListing) {
  // A failed refresh stops the listing before the throttle, so no pass is counted.
  refresh_ = [](StorageData) -> Result<StorageData> { return fail("Missing client ID"); };
  auto refused = browse("Google Drive", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Missing client ID");
  EXPECT_EQ(passes_, 0);
  // Reset so the next cases use the pass-through refresh and start with an empty log.
  refresh_ = nullptr;
  refreshed_.clear();

  StorageData unreadable = sealed_record("tok-1");
  // A sealed prefix followed by text that does not open fails with the cannot-open text.
  unreadable.access_token = std::string(records::kSealedPrefix) + "AAAA";
  auto closed = list_cloud_folder_with(steps_, "Google Drive", std::nullopt, unreadable);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text, records::kCannotOpenText);
  EXPECT_TRUE(refreshed_.empty());  // nothing reads the record before it is opened

  // None of these has the user, password and server parts the Nextcloud token needs.
  for (const char* token : {"alice:::pw", "", "https://cloud.example"}) {
    auto bad = browse("Nextcloud", std::nullopt, token);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text, "Invalid Nextcloud token");
  }
  // No failure in this test sent a request.
  EXPECT_TRUE(fakes_->seen().empty());
}

TEST_F(Browse, NextcloudTakesThePasswordBetweenUserAndServer) {
  const std::string body =
      R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/remote.php/webdav/B/</d:href></d:response>)"
      R"(<d:response><d:href>/remote.php/webdav/a.txt</d:href></d:response></d:multistatus>)";
  // Answers with this fixed 207 Multi-Status reply and keeps the raw requests.
  test_support::RecordingServer server("HTTP/1.1 207 Multi-Status\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  // The token splits at its first and last ":::": user alice, the server as the last part, and the
  // password "pa:::ss" in between, which the Basic header checked below encodes as alice:pa:::ss.
  auto reply = browse("Nextcloud", std::nullopt, "alice:::pa:::ss:::" + server.url(""));
  ASSERT_TRUE(reply) << reply.error().text;
  ASSERT_EQ(reply->items.size(), 2u);
  // Ids are hrefs relative to /remote.php/webdav; B/, ending in a slash, is listed as a folder and
  // sorted first.
  EXPECT_EQ(reply->items[0].id, "/B/");  // folders first
  EXPECT_EQ(reply->items[0].size, "\u2014");
  // a.txt has no size in the reply and shows as "0 B".
  EXPECT_EQ(reply->items[1].size, "0 B");
  ASSERT_EQ(server.requests().size(), 1u);
  // One PROPFIND to the WebDAV root serves the whole listing.
  EXPECT_TRUE(server.requests()[0].starts_with("PROPFIND /remote.php/webdav/ HTTP/1.1\r\n"));
  EXPECT_NE(server.requests()[0].find("Authorization: Basic " + http::base64_encode("alice:pa:::ss")),
            std::string::npos);
}

TEST(BrowseDispatch, ProviderNamesPickTheirListing) {
  // "Google Cloud Storage" contains "google", but the storage rule comes first in kBrowseRules and
  // its service has no listing, so the name gets none instead of Drive.
  const std::pair<const char*, std::optional<services::Service>> cases[] = {
      {"Google Drive", services::Service::google_drive},
      {"GDRIVE", services::Service::google_drive},
      {"Google Cloud Storage", std::nullopt},
      {"gcs", std::nullopt},
      {"OneDrive", services::Service::onedrive},
      {"Dropbox", services::Service::dropbox},
      {"Nextcloud", services::Service::nextcloud},
      {"MEGA", services::Service::mega},
      {"pCloud", services::Service::pcloud},
      {"Box", std::nullopt},
      {"Amazon S3", std::nullopt},
      {"SFTP", std::nullopt},
      {"Google OneDrive", services::Service::google_drive},  // the first test that matches wins
  };
  for (const auto& [name, service] : cases) EXPECT_EQ(browse_service(name), service) << name;
}

}  // namespace
}  // namespace qd::browse
