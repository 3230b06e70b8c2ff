#include "platform/http/http.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

#include "platform/runtime/test_gate.h"
#include "test_support.h"

namespace qd::http {
namespace {

using namespace std::chrono_literals;
using test_support::contains_no_secret;
using test_support::LocalServer;
using test_support::wait_until;

using runtime::testing::Gate;

struct Seen {
  std::mutex mutex;
  std::string authorization;
  int hits = 0;
};

// A port with nothing listening on it.
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server_.server();
    s.Get("/status/404", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_header("X-Reply-Id", "r-1");
      res.set_content("missing", "text/plain");
    });
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(seen_.mutex);
      ++seen_.hits;
      seen_.authorization = req.get_header_value("Authorization");
      res.set_content("ok", "text/plain");
    };
    s.Get("/echo", record);
    s.Post("/echo", record);
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1000, 'x'), "application/octet-stream");
    });
    s.Get("/file", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("0123456789abcdefghij", "application/octet-stream");  // httplib answers Range itself
    });
    s.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
      gate_.wait(std::chrono::seconds{60});
      res.set_content("late", "text/plain");
    });
    s.Get("/stalls-in-body", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write("first part", 10);
          return true;
        }
        gate_.wait(std::chrono::seconds{60});
        sink.done();
        return true;
      });
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file"); });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x"); });
    server_.start();
  }
  void TearDown() override { gate_.open(); }

  Request get(std::string path) {
    Request r;
    r.url = server_.url(path);
    return r;
  }

  LocalServer server_;
  Gate gate_;
  Seen seen_;
};

TEST_F(HttpClient, AnyStatusIsAResponseWithItsHeadersAndBody) {
  auto reply = perform(get("/status/404"));
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ(reply->status, 404);
  EXPECT_EQ(reply->body, "missing");
  EXPECT_EQ(reply->header("x-reply-id"), "r-1");
  EXPECT_EQ(reply->header("X-REPLY-ID"), "r-1");
  EXPECT_EQ(reply->header("X-Absent"), std::nullopt);
  EXPECT_EQ(reply->effective_url, server_.url("/status/404"));
}

// The header block of a raw request, lower-cased, for presence tests.
std::string lower_head(const std::string& raw) {
  std::string head = raw.substr(0, raw.find("\r\n\r\n") + 2);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head;
}

TEST(HttpClientWire, SendsMethodBodyAndHeadersExactlyAsGiven) {
  struct Case {
    std::string method, body;
    Headers headers;
    std::string want_content_type;  // empty: no Content-Type line at all
    std::string want_length;        // empty: no Content-Length line at all
  } cases[] = {
      {"PROPFIND", "<propfind/>", {{"Depth", "1"}, {"Content-Type", "application/xml"}}, "application/xml", "11"},
      {"PUT", "", {}, "", "0"},
      {"POST", "", {}, "", "0"},
      {"POST", "a=1", {{"Content-Type", "application/x-www-form-urlencoded"}}, "application/x-www-form-urlencoded",
       "3"},
      {"PATCH", "{\"trashed\":true}", {{"Content-Type", "application/json"}}, "application/json", "16"},
      {"POST", "raw", {}, "", "3"},  // no form type added: signers see exactly what is sent
      {"DELETE", "", {}, "", ""},
      {"GET", "", {{"OCS-APIRequest", "true"}, {"X-Empty", ""}}, "", ""},
  };
  for (const auto& c : cases) {
    test_support::RecordingServer server;
    Request r;
    r.url = server.url("/echo");
    r.method = c.method;
    r.body = c.body;
    r.headers = c.headers;
    auto reply = perform(r);
    ASSERT_TRUE(reply.has_value()) << c.method << ": " << reply.error().text;
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string raw = server.requests()[0];
    const std::string head = lower_head(raw);
    EXPECT_TRUE(raw.starts_with(c.method + " /echo HTTP/1.1\r\n")) << c.method;
    EXPECT_TRUE(raw.ends_with("\r\n\r\n" + c.body)) << c.method;
    EXPECT_EQ(head.find("\r\nexpect:"), std::string::npos) << c.method;
    if (c.want_content_type.empty()) {
      EXPECT_EQ(head.find("\r\ncontent-type:"), std::string::npos) << c.method << " " << c.body;
    } else {
      EXPECT_NE(head.find("\r\ncontent-type: " + c.want_content_type + "\r\n"), std::string::npos) << c.method;
    }
    if (c.want_length.empty()) {
      EXPECT_EQ(head.find("\r\ncontent-length:"), std::string::npos) << c.method;
    } else {
      EXPECT_NE(head.find("\r\ncontent-length: " + c.want_length + "\r\n"), std::string::npos) << c.method;
    }
    for (const auto& [name, value] : c.headers) {
      std::string line = name + ":" + (value.empty() ? "" : " " + value);
      for (char& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_NE(head.find("\r\n" + line + "\r\n"), std::string::npos) << line;
    }
  }
}

TEST_F(HttpClient, SendsBasicAndBearerAuthentication) {
  Request basic = get("/echo");
  basic.basic = std::make_pair(std::string("alice"), std::string("pa:ss word"));
  ASSERT_TRUE(perform(basic).has_value());
  {
    std::lock_guard lock(seen_.mutex);
    EXPECT_EQ(seen_.authorization, "Basic " + base64_encode("alice:pa:ss word"));
  }
  Request bearer = get("/echo");
  bearer.bearer = "tok-123";
  ASSERT_TRUE(perform(bearer).has_value());
  std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.authorization, "Bearer tok-123");
}

TEST_F(HttpClient, LineBreaksInHeadersNeverReachTheWire) {
  Request header = get("/echo");
  header.headers = {{"X-Name", "value\r\nX-Injected: 1"}};
  Request bearer = get("/echo");
  bearer.bearer = "tok\nX-Injected: 1";
  Request name = get("/echo");
  name.headers = {{"X-Bad: name", "v"}};
  for (const Request& r : {header, bearer, name}) {
    auto reply = perform_detailed(r);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().failure, Failure::builder);
    EXPECT_EQ(reply.error().error.text, "builder error for url (" + server_.url("/echo") + ")");
  }
  std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.hits, 0);
}

TEST_F(HttpClient, ABodyOverTheCapIsAnErrorNotATruncation) {
  Request r = get("/big");
  r.max_body = 999;
  auto reply = perform_detailed(r);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().failure, Failure::body_too_large);
  EXPECT_EQ(reply.error().error.kind, ErrorKind::permanent);
  EXPECT_EQ(reply.error().error.text, "request or response body error for url (" + server_.url("/big") + ")");
  r.max_body = 1000;
  auto exact = perform(r);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->body.size(), 1000u);
}

TEST_F(HttpClient, RangedReadsCheckTheLength) {
  Request r = get("/file");
  r.range = ByteRange{6, 10};
  auto part = perform(r);
  ASSERT_TRUE(part.has_value()) << part.error().text;
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "6789a");

  r.range = ByteRange{15, 99};  // the server sends only what it has: fewer bytes than asked for
  auto short_reply = perform_detailed(r);
  ASSERT_FALSE(short_reply.has_value());
  EXPECT_EQ(short_reply.error().failure, Failure::range_mismatch);
  EXPECT_EQ(short_reply.error().error.text, "request or response body error for url (" + server_.url("/file") + ")");

  r.range = ByteRange{0, 0};
  auto first = perform(r);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->body, "0");
}

TEST_F(HttpClient, AStallEndsTheTransferWithTheTextOfItsPhase) {
  struct Case {
    std::string path;
    bool started;
    std::string_view text;
  } cases[] = {
      {"/silent", false, "error sending request"},                  // no reply at all
      {"/stalls-in-body", true, "request or response body error"},  // reply begun, then nothing
  };
  for (const auto& c : cases) {
    Request r = get(c.path + "?key=secret-query");
    r.stall_timeout = 1s;
    auto reply = perform_detailed(r);
    ASSERT_FALSE(reply.has_value()) << c.path;
    EXPECT_EQ(reply.error().failure, Failure::timeout) << c.path;
    EXPECT_EQ(reply.error().response_started, c.started) << c.path;
    EXPECT_EQ(reply.error().error.kind, ErrorKind::retryable) << c.path;
    EXPECT_EQ(reply.error().error.text, std::string(c.text) + " for url (" + server_.url(c.path) + ")");
  }
}

TEST_F(HttpClient, CancelEndsATransferInProgress) {
  std::atomic<bool> cancel{false};
  Request r = get("/stalls-in-body");
  r.stall_timeout = 120s;  // only the cancel can end it in time
  r.cancel = &cancel;
  auto pending = std::async(std::launch::async, [&] { return perform_detailed(r); });
  ASSERT_TRUE(wait_until([&] { return gate_.entered() > 0; }));
  cancel = true;
  ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);
  auto reply = pending.get();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().failure, Failure::cancelled);
  EXPECT_EQ(reply.error().error.kind, ErrorKind::cancelled);
}

TEST_F(HttpClient, ACancelledRequestIsNotSent) {
  std::atomic<bool> cancel{true};
  Request r = get("/echo");
  r.cancel = &cancel;
  auto reply = perform_detailed(r);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().failure, Failure::cancelled);
  std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.hits, 0);
}

TEST_F(HttpClient, RedirectsAreFollowedOnlyWhenAsked) {
  auto plain = perform(get("/redirect"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->status, 302);
  EXPECT_EQ(plain->header("Location"), "/file");

  Request follow = get("/redirect");
  follow.follow_redirects = true;
  auto followed = perform(follow);
  ASSERT_TRUE(followed.has_value());
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "0123456789abcdefghij");
  EXPECT_EQ(followed->effective_url, server_.url("/file"));

  for (std::string path : {"/loop", "/to-ftp"}) {
    Request bad = get(path);
    bad.follow_redirects = true;
    bad.max_redirects = 3;
    auto reply = perform_detailed(bad);
    ASSERT_FALSE(reply.has_value()) << path;
    EXPECT_EQ(reply.error().failure, Failure::redirect) << path;
    EXPECT_TRUE(reply.error().error.text.starts_with("error following redirect for url (")) << path;
  }
}

TEST(HttpClientReplyHeaders, ALineWithoutANameIsSkippedAndNoValueCarriesACarriageReturn) {
  struct Case {
    std::string line;  // one header line of the reply, without its CRLF
    Headers want;      // what the reply's header list holds besides Content-Length and Connection
  } cases[] = {
      {"X-Plain: value", {{"X-Plain", "value"}}},
      {": no name", {}},
      {"X-Cr: a\rb", {{"X-Cr", "a b"}}},
      {"X-Cr-End: ab\r", {{"X-Cr-End", "ab"}}},
      {"X-Cr-Start: \rab", {{"X-Cr-Start", "ab"}}},
      {"X-Empty:", {{"X-Empty", ""}}},
      {"X-A: 1\r\n : folded, no name", {{"X-A", "1"}}},
      {"X-B: 2\r\n\t: folded, no name", {{"X-B", "2"}}},
  };
  for (const auto& c : cases) {
    test_support::RecordingServer server("HTTP/1.1 200 OK\r\n" + c.line +
                                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    Request r;
    r.url = server.url("/h");
    auto reply = perform(r);
    ASSERT_TRUE(reply.has_value()) << c.line << ": " << reply.error().text;
    Headers got;
    for (const auto& h : reply->headers) {
      if (h.first != "Content-Length" && h.first != "Connection") got.push_back(h);
    }
    EXPECT_EQ(got, c.want) << c.line;
  }
}

TEST(HttpClientAddresses, OnlyHttpAndHttpsAddressesAreUsed) {
  struct Case {
    std::string url, text;
  } cases[] = {
      {"ftp://127.0.0.1:1/x", "builder error for url (ftp://127.0.0.1:1/x)"},
      {"file:///etc/passwd", "builder error for url (file:///etc/passwd)"},
      {"", "builder error"},
      {"no address at all", "builder error"},
  };
  for (const auto& c : cases) {
    Request r;
    r.url = c.url;
    auto reply = perform_detailed(r);
    ASSERT_FALSE(reply.has_value()) << c.url;
    EXPECT_EQ(reply.error().failure, Failure::builder) << c.url;
    EXPECT_EQ(reply.error().error.text, c.text);
  }
}

TEST(HttpClientAddresses, ARefusedConnectionNamesTheAddressWithoutAnySecret) {
  const int port = closed_port();
  Request r;
  r.url = "http://alice:url-pass-9@127.0.0.1:" + std::to_string(port) + "/path/x?access_token=tok-secret-7";
  r.bearer = "bearer-secret-5";
  r.headers = {{"X-Api-Key", "header-secret-3"}};
  auto reply = perform_detailed(r);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().failure, Failure::connect);
  EXPECT_EQ(reply.error().error.kind, ErrorKind::retryable);
  EXPECT_EQ(reply.error().error.text, "error sending request for url (http://127.0.0.1:" + std::to_string(port) + "/path/x)");
  EXPECT_TRUE(contains_no_secret(reply.error().error.text,
                                 {"url-pass-9", "tok-secret-7", "bearer-secret-5", "header-secret-3", "alice"}));
}

TEST_F(HttpClient, ManyThreadsShareNothing) {
  std::vector<std::future<bool>> runs;
  for (int t = 0; t < 8; ++t) {
    runs.push_back(std::async(std::launch::async, [this, t] {
      bool ok = true;
      for (int i = 0; i < 10; ++i) {
        Request r = get("/file");
        r.range = ByteRange{static_cast<std::uint64_t>(t), static_cast<std::uint64_t>(t + i)};
        auto reply = perform(r);
        ok = ok && reply && reply->body == std::string("0123456789abcdefghij").substr(t, i + 1);
      }
      return ok;
    }));
  }
  for (auto& run : runs) EXPECT_TRUE(run.get());
}

#ifdef QD_TEST_SEAMS

// HTTPS to the product's own host names, reached on loopback through the test seams.
class HttpsThroughSeams : public ::testing::Test {
 protected:
  void SetUp() override {
    certs_ = test_support::make_test_certificates(dir_.path() / "certs", {"api.example.test", "127.0.0.1"});
    server_ = std::make_unique<LocalServer>(certs_);
    server_->server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secure hello", "text/plain");
    });
    server_->start();
    testing::reset();
  }
  void TearDown() override {
    for (const char* name : {"QD_NIMBREL_TEST_CONNECT_TO", "QD_NIMBREL_TEST_CA", "QD_NIMBREL_TEST_LOOPBACK_ONLY"}) {
      ::unsetenv(name);
    }
    testing::reset();
  }
  std::string map_entry(std::string host) const {
    return host + ":443:127.0.0.1:" + std::to_string(server_->port());
  }

  test_support::TempDir dir_;
  test_support::TestCertificates certs_;
  std::unique_ptr<LocalServer> server_;
};

TEST_F(HttpsThroughSeams, TheProductsHostNameReachesTheLoopbackServerWithTheTestCa) {
  testing::add_connect_to(map_entry("api.example.test"));
  testing::set_extra_ca_pem(certs_.ca_text());
  Request r;
  r.url = "https://api.example.test/hello";
  auto reply = perform(r);
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "secure hello");
}

TEST_F(HttpsThroughSeams, VerificationStaysOn) {
  testing::add_connect_to(map_entry("api.example.test"));
  testing::add_connect_to(map_entry("other.example.test"));
  Request r;
  r.url = "https://api.example.test/hello";
  auto untrusted = perform_detailed(r);  // test CA not trusted
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().failure, Failure::tls);
  EXPECT_EQ(untrusted.error().error.text, "error sending request for url (https://api.example.test/hello)");

  testing::set_extra_ca_pem(certs_.ca_text());
  r.url = "https://other.example.test/hello";  // trusted CA, but the certificate names another host
  auto wrong_host = perform_detailed(r);
  ASSERT_FALSE(wrong_host.has_value());
  EXPECT_EQ(wrong_host.error().failure, Failure::tls);

  // The roots are parsed once and shared; trusted once is not trusted for ever.
  r.url = "https://api.example.test/hello";
  ASSERT_TRUE(perform_detailed(r).has_value());
  testing::reset();
  testing::add_connect_to(map_entry("api.example.test"));
  auto no_longer = perform_detailed(r);
  ASSERT_FALSE(no_longer.has_value());
  EXPECT_EQ(no_longer.error().failure, Failure::tls);
}

TEST_F(HttpsThroughSeams, TheEnvironmentSetsTheSameSeams) {
  const std::string entries = "unused.example.test:443:127.0.0.1:1," + map_entry("api.example.test");
  ::setenv("QD_NIMBREL_TEST_CONNECT_TO", entries.c_str(), 1);
  ::setenv("QD_NIMBREL_TEST_CA", certs_.ca_pem.c_str(), 1);
  ::setenv("QD_NIMBREL_TEST_LOOPBACK_ONLY", "1", 1);
  testing::reset();
  Request r;
  r.url = "https://api.example.test/hello";
  auto reply = perform(r);
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ(reply->body, "secure hello");
}

TEST_F(HttpsThroughSeams, TheLoopbackGuardRefusesEveryOtherAddress) {
  testing::set_loopback_only(true);
  testing::add_connect_to("api.example.test:443:192.0.2.1:443");  // TEST-NET-1: never routed
  const auto refused_before = testing::refused_connections();
  for (std::string url : {"https://api.example.test/hello", "http://192.0.2.7:80/x", "http://[2001:db8::1]:80/"}) {
    Request r;
    r.url = url;
    r.connect_timeout = 5s;
    auto reply = perform_detailed(r);
    ASSERT_FALSE(reply.has_value()) << url;
    EXPECT_EQ(reply.error().failure, Failure::connect) << url;
    EXPECT_EQ(reply.error().error.kind, ErrorKind::permanent) << url;
  }
  EXPECT_EQ(testing::refused_connections() - refused_before, 3u);

  testing::set_extra_ca_pem(certs_.ca_text());
  Request local;
  local.url = "https://127.0.0.1:" + std::to_string(server_->port()) + "/hello";
  auto reply = perform(local);  // loopback stays reachable
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ(reply->body, "secure hello");
}

#endif

}  // namespace
}  // namespace qd::http
