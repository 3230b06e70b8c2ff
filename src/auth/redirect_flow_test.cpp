// The browser sign-in against the HTTPS fake of the services, with a browser played by the test: it reads
// the sign-in address it is given, asks the fake's sign-in page (which approves at once) and calls the
// loopback listener on 127.0.0.1:14322 with raw requests, awkward ones included.
#include "auth/redirect_flow.h"

#include <arpa/inet.h>
#include <spawn.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "auth/callback_request.h"
#include "auth/client_config.h"
#include "records/credentials.h"
#include "auth/loopback_listener.h"
#include "oauth_fake.h"
#include "logger/activity_log.h"
#include "platform/http/http.h"
#include "platform/runtime/clock.h"
#include "services/pcloud/oauth.h"

extern char** environ;

namespace qd::auth {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::OnOAuthFake;

constexpr std::string_view kTimedOut = "OAuth redirect timed out (5 minutes). Please try again.";
constexpr std::string_view kMismatch =
    "OAuth state mismatch: the answer does not belong to this sign-in. Please try again.";

// A connection to the listener; empty when it cannot connect.
int connect_listener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(14322);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the listener writes until it closes the connection.
std::string read_to_end(int fd) {
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  return reply;
}

// Sends the pieces one after the other, as a client whose request arrives in several packets, and reads
// the reply.
std::string send_request(const std::vector<std::string>& pieces) {
  const int fd = connect_listener();
  if (fd < 0) return "<no connection>";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(30ms);  // the client's own pace, so the pieces travel apart
    ::send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
  }
  std::string reply = read_to_end(fd);
  ::close(fd);
  return reply;
}

std::string get(std::string_view target) { return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:14322\r\n\r\n"; }

std::string state_of(const std::string& address) { return address.substr(address.rfind("&state=") + 7); }

// What the fake's sign-in page redirects the browser to, as the target on the listener.
std::string approve(const std::string& address) {
  http::Request request;
  request.url = address;
  auto reply = http::perform(request);
  if (!reply || reply->status != 302) return "/fake-refused";
  const std::string location = reply->header("Location").value_or("");
  return location.substr(std::string_view(kRedirectUri).size());
}

std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// The browser: the opener hands it the address and returns at once; the browser works on its own thread.
class TestBrowser {
 public:
  using Act = std::function<std::string(const std::string& address)>;
  explicit TestBrowser(Act act) : act_(std::move(act)) {}
  ~TestBrowser() {
    if (thread_.joinable()) thread_.join();
  }
  BrowserOpener opener() {
    return [this](const std::string& address) -> Result<void> {
      address_.set_value(address);
      thread_ = std::thread([this, address] { page_.set_value(act_(address)); });
      return {};
    };
  }
  // Both wait a bounded time: a sign-in that fails before it opens the browser never hands an address on.
  std::string address() { return wait(address_future_); }
  std::string page() { return wait(page_future_); }

 private:
  static std::string wait(const std::shared_future<std::string>& value) {
    return value.wait_for(60s) == std::future_status::ready ? value.get() : "<nothing within 60 s>";
  }

  Act act_;
  std::promise<std::string> address_, page_;
  std::shared_future<std::string> address_future_ = address_.get_future().share();
  std::shared_future<std::string> page_future_ = page_.get_future().share();
  std::thread thread_;
};

class RedirectFlow : public OnOAuthFake {
 protected:
  void SetUp() override {
    OnOAuthFake::SetUp();
    testing::configure_clients("client id+1", "s3cret", home_.path());
    // The port is the product's fixed one: another run's sign-in on this machine may hold it for a moment.
    ASSERT_TRUE(test_support::wait_until([] { return LoopbackListener::bind(kRedirectPort).has_value(); }, 60s))
        << "port 14322 stays taken by another process";
  }
  Result<StorageData> sign_in(std::string provider, TestBrowser& browser, std::chrono::milliseconds wait = 20s) {
    RedirectOptions options;
    options.open_browser = browser.opener();
    options.wait_limit = wait;
    options.read_limit = 2s;
    return run_redirect_oauth_flow(std::move(provider), options);
  }
  static StorageData opened(const Result<StorageData>& record) {
    EXPECT_TRUE(record) << record.error().text;
    if (!record) return {};
    EXPECT_TRUE(record->access_token.starts_with(records::kSealedPrefix));
    auto plain = records::open_record_credentials(*record);
    EXPECT_TRUE(plain) << plain.error().text;
    return plain ? *plain : StorageData{};
  }
  // A Box sign-in whose token and figures requests the fake answers as scripted.
  void script_box_exchange(const json& token_reply) {
    fake().script("api.box.com", "/oauth2/token", json::array({{{"json", token_reply}}}));
  }
};

TEST(AuthorizationAddress, EveryServiceGetsItsFormWithEveryValueEncodedAndStateLast) {
  const std::string redirect = "&redirect_uri=http%3A%2F%2F127.0.0.1%3A14322";
  const struct {
    std::string_view provider;
    std::string expected;
  } cases[] = {
      {"Google Drive",
       "https://accounts.google.com/o/oauth2/v2/auth?client_id=id%201%2B%26x&response_type=code" + redirect +
           "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2F"
           "userinfo.email&access_type=offline&prompt=consent&state=0a1b"},
      {"gdrive",
       "https://accounts.google.com/o/oauth2/v2/auth?client_id=id%201%2B%26x&response_type=code" + redirect +
           "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2F"
           "userinfo.email&state=0a1b"},
      {"OneDrive",
       "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=id%201%2B%26x&response_type=code" +
           redirect + "&response_mode=query&scope=files.readwrite%20offline_access%20User.Read&state=0a1b"},
      {"Dropbox", "https://www.dropbox.com/oauth2/authorize?client_id=id%201%2B%26x&response_type=code" + redirect +
                      "&scope=account_info.read%20files.metadata.read%20files.content.write"
                      "&token_access_type=offline&state=0a1b"},
      {"Box", "https://account.box.com/api/oauth2/authorize?client_id=id%201%2B%26x&response_type=code" + redirect +
                  "&scope=&state=0a1b"},
      {"pCloud", "https://my.pcloud.com/oauth2/authorize?client_id=id%201%2B%26x&response_type=code" + redirect +
                     "&scope=&state=0a1b"},
  };
  for (const auto& c : cases) {
    const auto row = redirect_endpoints(c.provider);
    ASSERT_TRUE(row) << c.provider;
    EXPECT_EQ(authorization_address(c.provider, *row, "id 1+&x", "0a1b"), c.expected);
  }
  EXPECT_FALSE(redirect_endpoints("Amazon S3"));
  EXPECT_TRUE(redirect_endpoints("  GOOGLE DRIVE "));
}

TEST(CallbackRequest, TargetsAndQueryValuesAreReadAsTheBrowserSendsThem) {
  EXPECT_EQ(request_target("GET /?code=abc&state=1 HTTP/1.1\r\nHost: x\r\n\r\n"), "/?code=abc&state=1");
  EXPECT_EQ(request_target("GET\r\n\r\n"), "/");
  EXPECT_EQ(request_target(""), "/");
  const auto c = read_callback("/?code=a%2Fb&state=s%31&hostname=one&hostname=&hostname=eapi.pcloud.com&locationid=+2");
  EXPECT_EQ(c.code, "a/b");
  EXPECT_EQ(c.state, "s1");
  EXPECT_EQ(c.region.hostname, "eapi.pcloud.com");
  EXPECT_EQ(c.region.location_id, 2u);
  EXPECT_EQ(read_callback("/?locationid=2&locationid=abc").region.location_id, std::nullopt);
  EXPECT_EQ(read_callback("/?code=a+b%zz").code, "a+b%zz");
  EXPECT_EQ(read_callback("/?code=%FF").code, "%FF");  // not UTF-8 once decoded: kept as sent
  EXPECT_EQ(read_callback("/?code=x?state=y").state, std::nullopt);
  EXPECT_EQ(read_callback("/?error=a%20b").error, "a%20b");
}

TEST_F(RedirectFlow, ConnectsAnAccountAndAnswersTheBrowserOnceSignedIn) {
  TestBrowser browser([](const std::string& address) { return send_request({get(approve(address))}); });
  auto record = sign_in("Google Drive", browser);
  const StorageData plain = opened(record);
  EXPECT_EQ(plain.email, "drive.user@example.com");
  EXPECT_EQ(plain.total, "15.0 GB");
  ASSERT_TRUE(plain.refresh_token);
  EXPECT_TRUE(record->refresh_token->starts_with(records::kSealedPrefix));
  EXPECT_TRUE(plain.access_token.starts_with("google-at."));
  const std::string page = browser.page();
  EXPECT_EQ(status_line(page), "HTTP/1.1 200 OK");
  EXPECT_NE(page.find("Authorization Successful"), std::string::npos);
  EXPECT_EQ(page.find("refresh"), std::string::npos);  // the page sends the browser nowhere

  // The sign-in page got the encoded client ID; the token request its form fields in order.
  const auto authorize = fake().requests("accounts.google.com").at(0);
  EXPECT_EQ(authorize["query"]["client_id"], "client id+1");
  EXPECT_NE(authorize["rawQuery"].get<std::string>().find("client_id=client%20id%2B1&"), std::string::npos);
  const auto token = fake().requests("oauth2.googleapis.com", "/token").at(0);
  const std::string code = token["form"]["code"];
  EXPECT_EQ(token["body"], http::form_encode({{"client_id", "client id+1"},
                                              {"grant_type", "authorization_code"},
                                              {"code", code},
                                              {"redirect_uri", "http://127.0.0.1:14322"},
                                              {"client_secret", "s3cret"}}));
}

TEST_F(RedirectFlow, TheCallbackTableDecidesBetweenCodeAndFailure) {
  struct Case {
    std::string query;                // "{S}" stands for this sign-in's state
    std::string error;                // empty: signed in
    std::string page_status;          // empty: closed without a reply
    std::optional<std::string> code;  // the code that reached the token endpoint
  };
  const Case cases[] = {
      {"?code=abc&state={S}", "", "HTTP/1.1 200 OK", "abc"},
      {"?code=a%2Fb&state={S}", "", "HTTP/1.1 200 OK", "a/b"},
      {"?state={S}&code=a+b%2", "", "HTTP/1.1 200 OK", "a+b%2"},
      {"?state={S}&code=", "", "HTTP/1.1 200 OK", ""},
      {"?state={S}&error=access_denied&code=abc", "OAuth error: access_denied", "HTTP/1.1 400 Bad Request", {}},
      {"?state={S}", "No authorization code received in callback.", "", {}},
      {"?code=abc&state=0123", std::string(kMismatch), "HTTP/1.1 400 Bad Request", {}},
      {"?code=abc", std::string(kMismatch), "HTTP/1.1 400 Bad Request", {}},
      {"", std::string(kMismatch), "HTTP/1.1 400 Bad Request", {}},
      {"?code=abc?state={S}", std::string(kMismatch), "HTTP/1.1 400 Bad Request", {}},
  };
  for (const auto& c : cases) {
    fake().reset();
    script_box_exchange({{"access_token", "box-access"}, {"refresh_token", "box-refresh"}, {"expires_in", 60}});
    TestBrowser browser([&](const std::string& address) {
      std::string query = c.query;
      if (auto at = query.find("{S}"); at != std::string::npos) query.replace(at, 3, state_of(address));
      return send_request({get("/" + query)});
    });
    auto record = sign_in("Box", browser);
    const std::string page = browser.page();
    EXPECT_EQ(status_line(page), c.page_status) << c.query;
    const auto token_requests = fake().requests("api.box.com", "/oauth2/token");
    if (c.error.empty()) {
      EXPECT_TRUE(record) << c.query << ": " << record.error().text;
      ASSERT_EQ(token_requests.size(), 1u) << c.query;
      EXPECT_EQ(token_requests[0]["form"]["code"], *c.code) << c.query;
    } else {
      ASSERT_FALSE(record) << c.query;
      EXPECT_EQ(record.error().text, c.error) << c.query;
      EXPECT_TRUE(token_requests.empty()) << c.query;
    }
  }
}

TEST_F(RedirectFlow, AwkwardClientsDoNotEndOrStallTheWait) {
  TestBrowser browser([](const std::string& address) {
    const std::string target = approve(address);
    // A spare connection that never sends, one that closes at once, a favicon request, a head too long,
    // and then the callback in three pieces.
    const int idle = connect_listener();
    ::close(connect_listener());
    const std::string favicon = send_request({get("/favicon.ico")});
    const std::string too_long = send_request({"GET /?x=" + std::string(9000, 'a') + " HTTP/1.1\r\n"});
    const std::string request = get(target);
    std::string page = send_request({request.substr(0, 7), request.substr(7, 20), request.substr(27)});
    ::close(idle);
    return status_line(favicon) + "|" + status_line(too_long) + "|" + page;
  });
  auto record = sign_in("Dropbox", browser);
  EXPECT_EQ(opened(record).email, "drop.user@example.com");
  const std::string seen = browser.page();
  EXPECT_TRUE(seen.starts_with("HTTP/1.1 404 Not Found|HTTP/1.1 431 Request Header Fields Too Large|HTTP/1.1 200 OK"))
      << seen.substr(0, 200);
}

TEST_F(RedirectFlow, AnIdleConnectionIsDroppedAfterItsReadLimitAndTheCallbackStillCounts) {
  TestBrowser browser([](const std::string& address) {
    const std::string target = approve(address);
    const int idle = connect_listener();
    const std::string dropped = read_to_end(idle);  // ends when the listener gives up on it
    ::close(idle);
    return dropped + "|" + status_line(send_request({get(target)}));
  });
  auto record = sign_in("OneDrive", browser);
  EXPECT_TRUE(record) << record.error().text;
  EXPECT_EQ(browser.page(), "|HTTP/1.1 200 OK");
}

TEST_F(RedirectFlow, TheWaitEndsAtItsLimitAndAnOpenerFailureIsLogged) {
  const std::size_t from = logger::get_logs().size();
  RedirectOptions options;
  options.open_browser = [](const std::string&) -> Result<void> { return fail("no handler for https"); };
  options.wait_limit = 300ms;
  auto record = run_redirect_oauth_flow("pCloud", options);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().text, kTimedOut);
  const auto entries = testing::entries_since(from, "Open Browser Failed");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, "ERROR");
  EXPECT_EQ(entries[0].details, "Failed to open browser: no handler for https");
  // The port is free again for the next sign-in.
  EXPECT_EQ(run_redirect_oauth_flow("pCloud", options).error().text, kTimedOut);
}

TEST_F(RedirectFlow, ASecondSignInCannotBindWhileTheFirstWaitsAndTheFirstGoesOn) {
  std::promise<void> go;
  auto go_future = go.get_future().share();
  TestBrowser first_browser([&](const std::string& address) {
    go_future.wait();
    return send_request({get(approve(address))});
  });
  auto first = std::async(std::launch::async, [&] { return sign_in("Box", first_browser); });
  first_browser.address();  // the first holds the port once its browser has been asked

  TestBrowser second_browser([](const std::string&) { return std::string(); });
  auto second = sign_in("Google Drive", second_browser, 1s);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text, "Cannot bind to port 14322: Address already in use");

  go.set_value();
  auto record = first.get();
  EXPECT_EQ(opened(record).email, "box.user@example.com");
}

TEST_F(RedirectFlow, TheBrowserIsToldOfAFailedExchangeAndTokenValuesStayOutOfErrors) {
  fake().script("api.box.com", "/oauth2/token", json::array({{{"status", 400}, {"body", "{\"error\":\"invalid_grant\"}"}}}));
  TestBrowser refused([](const std::string& address) { return send_request({get(approve(address))}); });
  auto record = sign_in("Box", refused);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().text, "Token exchange failed: {\"error\":\"invalid_grant\"}");
  const std::string page = refused.page();
  EXPECT_EQ(status_line(page), "HTTP/1.1 400 Bad Request");
  EXPECT_NE(page.find("Token exchange failed: {&quot;error&quot;:&quot;invalid_grant&quot;}"), std::string::npos);

  script_box_exchange({{"access_token", 42}, {"refresh_token", "secret-refresh-value"}, {"token_type", "bearer"}});
  TestBrowser odd([](const std::string& address) { return send_request({get(approve(address))}); });
  record = sign_in("Box", odd);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().text, "No access_token in response: keys [access_token, refresh_token, token_type]");
  EXPECT_EQ(odd.page().find("secret-refresh-value"), std::string::npos);

  fake().script("api.box.com", "/oauth2/token", json::array({{{"body", "<html>"}}}));
  TestBrowser html([](const std::string& address) { return send_request({get(approve(address))}); });
  EXPECT_EQ(sign_in("Box", html).error().text,
            "Failed to parse token response: error decoding response body for url (https://api.box.com/oauth2/token)");
}

TEST_F(RedirectFlow, ExpiryAndRefreshTokenComeFromTheReplyOrTheDefaults) {
  runtime::ManualClock clock;  // wall time 1700000000
  runtime::ScopedClock scoped(clock);
  const struct {
    json extra;
    std::uint64_t expires_at;
    bool refresh;
  } cases[] = {
      {{{"expires_in", 3600}, {"refresh_token", "r"}}, 1'700'003'600, true},
      {{{"refresh_token", nullptr}}, 1'731'536'000, false},
      {{{"expires_in", -5}}, 1'731'536'000, false},
      {{{"expires_in", 10.5}}, 1'731'536'000, false},
  };
  for (const auto& c : cases) {
    json reply = c.extra;
    reply["access_token"] = "box-access";
    script_box_exchange(reply);
    TestBrowser browser([](const std::string& address) { return send_request({get(approve(address))}); });
    const StorageData plain = opened(sign_in("Box", browser));
    EXPECT_EQ(plain.expires_at, c.expires_at) << c.extra.dump();
    EXPECT_EQ(plain.refresh_token.has_value(), c.refresh) << c.extra.dump();
  }
}

// Dropbox grants exactly the scopes asked for and a refresh token only for offline access: the sign-in
// gets both, and the four-hour token it is given can delete.
TEST_F(RedirectFlow, DropboxSignsInForDeletionWithARefreshToken) {
  TestBrowser browser([](const std::string& address) { return send_request({get(approve(address))}); });
  const StorageData plain = opened(sign_in("Dropbox", browser));
  ASSERT_TRUE(plain.refresh_token);
  ASSERT_TRUE(plain.expires_at);
  const auto authorize = fake().requests("www.dropbox.com").at(0);
  EXPECT_EQ(authorize["query"]["token_access_type"], "offline");
  EXPECT_EQ(authorize["query"]["scope"], "account_info.read files.metadata.read files.content.write");

  fake().load_tree("dropbox", json::parse(R"([{"name": "a.txt", "content": "alpha"}])"));
  http::Request remove;
  remove.method = "POST";
  remove.url = "https://api.dropboxapi.com/2/files/delete_v2";
  remove.headers = {{"Content-Type", "application/json"}};
  remove.body = R"({"path": "/a.txt"})";
  remove.bearer = plain.access_token;
  const auto reply = http::perform(remove);
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, 200) << reply->body;
}

TEST_F(RedirectFlow, ProvidersWithoutARowOrAClientIdFailBeforeAnyListener) {
  TestBrowser browser([](const std::string&) { return std::string(); });
  EXPECT_EQ(sign_in("Amazon S3", browser).error().text, "Provider 'Amazon S3' does not support redirect OAuth flow.");
  ::setenv("VITE_DROPBOX_CLIENT_ID", "your_dropbox_client_id", 1);
  EXPECT_EQ(sign_in("Dropbox", browser).error().text, "MISSING_CLIENT_ID:VITE_DROPBOX_CLIENT_ID");
  ::unsetenv("VITE_DROPBOX_CLIENT_ID");
  EXPECT_EQ(sign_in("Dropbox", browser).error().text, "MISSING_CLIENT_ID:VITE_DROPBOX_CLIENT_ID");
}

TEST_F(RedirectFlow, PCloudExchangesOnTheCallbacksRegionAndFallsBackOnce) {
  fake().control({{"pcloudRegion", "eu"}});
  const auto remove = [](std::string target, std::string_view key) {
    const auto at = target.find("&" + std::string(key) + "=");
    const auto end = target.find('&', at + 1);
    return target.erase(at, end == std::string::npos ? std::string::npos : end - at);
  };
  const std::size_t from = logger::get_logs().size();

  // The callback names the EU host: the exchange goes there, and the stored token carries the prefix.
  TestBrowser direct([](const std::string& address) { return send_request({get(approve(address))}); });
  StorageData plain = opened(sign_in("pCloud", direct));
  EXPECT_TRUE(plain.access_token.starts_with("EU:::pcloud-at.")) << plain.access_token;
  EXPECT_EQ(plain.email, "cloud.user@example.com");
  EXPECT_TRUE(testing::entries_since(from, "pCloud Host Fallback").empty());
  EXPECT_EQ(fake().requests("eapi.pcloud.com", "/oauth2_token").at(0)["query"]["client_secret"], "s3cret");
  EXPECT_TRUE(fake().requests("api.pcloud.com", "/oauth2_token").empty());

  // Without region hints the US host is tried first, then the EU host once, with a warning.
  fake().reset();
  fake().control({{"pcloudRegion", "eu"}});
  ::unsetenv("VITE_PCLOUD_CLIENT_SECRET");
  TestBrowser bare([&](const std::string& address) {
    return send_request({get(remove(remove(approve(address), "hostname"), "locationid"))});
  });
  plain = opened(sign_in("pCloud", bare));
  EXPECT_TRUE(plain.access_token.starts_with("EU:::"));
  const auto warn = testing::entries_since(from, "pCloud Host Fallback");
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_EQ(warn[0].level, "WARN");
  EXPECT_EQ(warn[0].details,
            "Primary host api.pcloud.com failed (Endpoint api.pcloud.com returned result 2012: Invalid 'code' "
            "provided.), trying secondary host eapi.pcloud.com");
  EXPECT_EQ(fake().requests("api.pcloud.com", "/oauth2_token").at(0)["query"]["client_secret"], "");

  // A host name that is not one of pCloud's API hosts is ignored; the location id picks the region.
  fake().reset();
  fake().control({{"pcloudRegion", "eu"}});
  TestBrowser forged([&](const std::string& address) {
    return send_request({get(remove(approve(address), "hostname") + "&hostname=collector.example")});
  });
  EXPECT_TRUE(opened(sign_in("pCloud", forged)).access_token.starts_with("EU:::"));
  EXPECT_TRUE(fake().requests("api.pcloud.com").empty());
  EXPECT_EQ(testing::entries_since(from, "pCloud Host Fallback").size(), 1u);
}

TEST_F(RedirectFlow, TheStandInBrowserSignsInThroughItsAwkwardHabits) {
  const auto log = home_.path() / "browser.log";
  // The stand-in browser reads these; they must not outlive this test, or later tests in the same process
  // would reach a stopped fake through a deleted CA file.
  struct UnsetOnExit {
    ~UnsetOnExit() {
      for (const char* name : {"QD_NIMBREL_TEST_CONNECT_TO", "QD_NIMBREL_TEST_CA", "QD_TEST_BROWSER_LOG"}) {
        ::unsetenv(name);
      }
    }
  } unset_on_exit;
  ::setenv("QD_NIMBREL_TEST_CONNECT_TO", fake().connect_to_list().c_str(), 1);
  ::setenv("QD_NIMBREL_TEST_CA", fake().certificates().ca_pem.c_str(), 1);
  ::setenv("QD_TEST_BROWSER_LOG", log.c_str(), 1);
  fake().control({{"pcloudRegion", "eu"}});
  pid_t browser = 0;
  RedirectOptions options;
  options.open_browser = [&](const std::string& address) -> Result<void> {
    std::string program = std::string(QD_OAUTH_FAKE_DIR) + "/browser.js";
    std::string arg = address;
    char* argv[] = {program.data(), arg.data(), nullptr};
    if (posix_spawn(&browser, program.c_str(), nullptr, nullptr, argv, environ) != 0) return fail("cannot start");
    return {};
  };
  options.read_limit = 1s;
  options.wait_limit = 20s;
  auto record = run_redirect_oauth_flow("pCloud", options);
  int status = 0;
  if (browser > 0) ::waitpid(browser, &status, 0);
  EXPECT_TRUE(opened(record).access_token.starts_with("EU:::"));
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  const json seen = json::parse(line, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << line;
  EXPECT_EQ(seen["favicon"], 404);
  EXPECT_EQ(seen["page"]["status"], 200);
  EXPECT_NE(seen["page"]["body"].get<std::string>().find("Authorization Successful"), std::string::npos);
}

TEST(PCloudExchange, HostChoiceRegionAndErrorsFromEachAttempt) {
  using services::pcloud::CallbackRegion;
  using services::pcloud::primary_host;
  EXPECT_EQ(primary_host(CallbackRegion{"eapi.pcloud.com", std::nullopt}), "eapi.pcloud.com");
  EXPECT_EQ(primary_host(CallbackRegion{std::nullopt, 2}), "eapi.pcloud.com");
  EXPECT_EQ(primary_host(CallbackRegion{std::nullopt, 1}), "api.pcloud.com");
  EXPECT_EQ(primary_host(CallbackRegion{}), "api.pcloud.com");
  EXPECT_EQ(primary_host(CallbackRegion{"api.pcloud.com", 2}), "api.pcloud.com");  // the host name wins
  EXPECT_EQ(primary_host(CallbackRegion{"eapi.pcloud.com.example", 1}), "api.pcloud.com");
  EXPECT_EQ(services::pcloud::secondary_host("eapi.pcloud.com"), "api.pcloud.com");
  EXPECT_EQ(services::pcloud::secondary_host("api.pcloud.com"), "eapi.pcloud.com");
}

class PCloudExchangeOnFake : public OnOAuthFake {};

TEST_F(PCloudExchangeOnFake, RepliesDecideSuccessRegionAndTheTwoLineFailure) {
  using services::pcloud::exchange_code;
  const auto script = [&](std::string_view host, const json& reply) {
    fake().script(host, "/oauth2_token", json::array({{{"json", reply}}}));
  };
  script("api.pcloud.com", {{"access_token", "t"}, {"result", 0}, {"locationid", "2"}});
  auto eu_by_reply = exchange_code("id", "", "c", {});
  ASSERT_TRUE(eu_by_reply) << eu_by_reply.error().text;
  EXPECT_TRUE(eu_by_reply->european);

  script("api.pcloud.com", {{"access_token", "t"}, {"hostname", "api.pcloud.com"}});
  EXPECT_FALSE(exchange_code("id", "", "c", {})->european);

  script("eapi.pcloud.com", {{"access_token", "t"}, {"locationid", 1}});
  EXPECT_TRUE(exchange_code("id", "", "c", {std::nullopt, 2})->european);

  script("api.pcloud.com", {{"result", 2012}, {"error", "Invalid 'code' provided."}});
  script("eapi.pcloud.com", {{"error", 7}});
  auto both = exchange_code("id", "", "c", {});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().text,
            "pCloud token exchange failed on both regional endpoints:\n"
            "- Endpoint api.pcloud.com returned result 2012: Invalid 'code' provided.\n"
            "- Endpoint eapi.pcloud.com returned result -1: No access token");

  fake().script("api.pcloud.com", "/oauth2_token", json::array({{{"status", 502}, {"body", "<html>"}}}));
  fake().script("eapi.pcloud.com", "/oauth2_token", json::array({{{"drop", true}}}));
  both = exchange_code("id", "", "c", {});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().text,
            "pCloud token exchange failed on both regional endpoints:\n"
            "- Failed to parse JSON from api.pcloud.com: error decoding response body for url "
            "(https://api.pcloud.com/oauth2_token)\n"
            "- Request to eapi.pcloud.com failed: error sending request for url (https://eapi.pcloud.com/oauth2_token)");
}

}  // namespace
}  // namespace qd::auth
