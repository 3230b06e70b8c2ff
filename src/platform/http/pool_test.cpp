// Connection reuse through the pool, against loopback servers that note the client port of every request:
// one port is one TCP connection (and one TLS handshake).
#include "platform/http/pool.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/http/http.h"
#include "platform/runtime/test_gate.h"
#include "test_support.h"

#if defined(__SANITIZE_THREAD__)
#define QD_POOL_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)  // clang's spelling
#define QD_POOL_TEST_TSAN 1
#endif
#endif

#if QD_POOL_TEST_TSAN
// The loopback servers are cpp-httplib's, from a shared library built without ThreadSanitizer: their hand-off
// between the accepting thread and the workers goes through code TSan cannot see, so it reports races that
// are not there. What is under test, libcurl's shared cache and the pool, stays checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so*\nrace:libcpp-httplib.so*\n"; }
#endif

namespace qd::http {
namespace {

using namespace std::chrono_literals;
using test_support::LocalServer;
using test_support::wait_until;

using runtime::testing::Gate;

// A keep-alive server (plain or TLS) whose handlers record the client port of each request, in order.
class PortServer {
 public:
  explicit PortServer(const test_support::TestCertificates* certs = nullptr)
      : server_(certs ? std::make_unique<LocalServer>(*certs) : std::make_unique<LocalServer>()) {
    auto& s = server_->server();
    s.set_keep_alive_max_count(100000);
    s.set_keep_alive_timeout(60);  // idle connections close from the client side only
    s.Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.set_content("0123456789abcdefghij", "application/octet-stream");
    });
    s.Get("/big", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.set_content(std::string(100000, 'x'), "application/octet-stream");
    });
    s.Get("/cut", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.set_content_provider(100, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write("only ten b", 10);
        return false;  // closes the connection mid-reply
      });
    });
    s.Get("/silent", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      gate_.wait(std::chrono::seconds{60});
      res.set_content("late", "text/plain");
    });
    s.Get("/stalls-in-body", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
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
    server_->start();
  }
  // The client's idle connections close first, so the server's workers need not wait out their keep-alive.
  ~PortServer() {
    gate_.open();
    pool::clear();
  }

  std::string url(std::string_view path) const { return server_->url(path); }
  int port() const { return server_->port(); }
  Gate& gate() { return gate_; }
  std::vector<int> ports() {
    std::lock_guard lock(mutex_);
    return ports_;
  }
  int last_port() {
    std::lock_guard lock(mutex_);
    return ports_.empty() ? 0 : ports_.back();
  }
  std::size_t connections() {
    auto all = ports();
    return std::set<int>(all.begin(), all.end()).size();
  }

 private:
  void note(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    ports_.push_back(req.remote_port);
  }
  std::unique_ptr<LocalServer> server_;
  Gate gate_;
  std::mutex mutex_;
  std::vector<int> ports_;
};

Request get(const PortServer& server, std::string_view path) {
  Request r;
  r.url = server.url(path);
  return r;
}

TEST(HttpPool, RequestsToOneOriginReuseOneConnection) {
  PortServer server;
  for (int i = 0; i < 10; ++i) {
    auto reply = perform(get(server, "/file"));
    ASSERT_TRUE(reply.has_value()) << reply.error().text;
    EXPECT_EQ(reply->body, "0123456789abcdefghij");
  }
  EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpPool, AConnectionWhoseTransferFailedIsNeverUsedAgain) {
  struct Case {
    std::string name;
    Failure failure;
    std::function<Failure(PortServer&)> fail;  // fails one request on the pooled connection
  } cases[] = {
      {"closed mid-reply", Failure::body,
       [](PortServer& s) { return perform_detailed(get(s, "/cut")).error().failure; }},
      {"body over the cap", Failure::body_too_large,
       [](PortServer& s) {
         Request r = get(s, "/big");
         r.max_body = 10;
         return perform_detailed(r).error().failure;
       }},
      {"stall in the body", Failure::timeout,
       [](PortServer& s) {
         Request r = get(s, "/stalls-in-body");
         r.stall_timeout = 1s;
         return perform_detailed(r).error().failure;
       }},
      {"ranged reply of another length", Failure::range_mismatch,
       [](PortServer& s) {
         Request r = get(s, "/file");
         r.range = ByteRange{15, 99};  // the server sends the 5 bytes it has, in a clean reply
         return perform_detailed(r).error().failure;
       }},
      {"cancelled in the body", Failure::cancelled,
       [](PortServer& s) {
         std::atomic<bool> cancel{false};
         Request r = get(s, "/stalls-in-body");
         r.stall_timeout = 120s;
         r.cancel = &cancel;
         auto pending = std::async(std::launch::async, [&] { return perform_detailed(r); });
         EXPECT_TRUE(wait_until([&] { return s.gate().entered() > 0; }));
         cancel = true;
         return pending.get().error().failure;
       }},
  };
  for (const auto& c : cases) {
    PortServer server;
    ASSERT_TRUE(perform(get(server, "/file")).has_value()) << c.name;
    const int warm = server.last_port();
    EXPECT_EQ(c.fail(server), c.failure) << c.name;
    EXPECT_EQ(server.last_port(), warm) << c.name << ": the failure happened on the pooled connection";
    auto after = perform(get(server, "/file"));
    ASSERT_TRUE(after.has_value()) << c.name << ": " << after.error().text;
    EXPECT_EQ(after->body, "0123456789abcdefghij") << c.name;
    EXPECT_NE(server.last_port(), warm) << c.name << ": the next request came on the failed connection";
    EXPECT_EQ(server.connections(), 2u) << c.name;
  }
}

TEST(HttpPool, TimeOutsHoldOnAPooledConnection) {
  struct Case {
    std::string path;
    std::chrono::seconds stall, total;
    std::string_view text;
  } cases[] = {
      {"/silent", 1s, 0s, "error sending request"},
      {"/stalls-in-body", 120s, 1s, "request or response body error"},
  };
  for (const auto& c : cases) {
    PortServer server;
    ASSERT_TRUE(perform(get(server, "/file")).has_value());
    const int warm = server.last_port();
    Request r = get(server, c.path);
    r.stall_timeout = c.stall;
    r.total_timeout = c.total;
    auto reply = perform_detailed(r);
    ASSERT_FALSE(reply.has_value()) << c.path;
    EXPECT_EQ(reply.error().failure, Failure::timeout) << c.path;
    EXPECT_EQ(reply.error().error.text, std::string(c.text) + " for url (" + server.url(c.path) + ")");
    EXPECT_EQ(server.last_port(), warm) << c.path << " was not sent on the pooled connection";
  }
}

TEST(HttpPool, ManyThreadsOpenNoMoreConnectionsThanRequestsInFlight) {
  test_support::TempDir dir;
  const auto certs = test_support::make_test_certificates(dir.path(), {"127.0.0.1"});
  PortServer plain;
  PortServer tls(&certs);
  testing::reset();
  testing::set_extra_ca_pem(certs.ca_text());
  constexpr int kThreads = 4;  // fewer than the server's 8 workers, which kept-alive connections hold
  std::vector<std::future<std::string>> runs;
  for (int t = 0; t < kThreads; ++t) {
    runs.push_back(std::async(std::launch::async, [&, t] {
      for (int i = 0; i < 20; ++i) {
        Request r = get(i % 2 ? tls : plain, "/file");
        r.range = ByteRange{static_cast<std::uint64_t>(t), static_cast<std::uint64_t>(t + i % 10)};
        auto reply = perform_detailed(r);
        if (!reply) {
          return reply.error().error.text + " (cause " + std::to_string(static_cast<int>(reply.error().failure)) +
                 ")";
        }
        if (reply->body != std::string("0123456789abcdefghij").substr(t, i % 10 + 1)) return "wrong body " + reply->body;
      }
      return std::string();
    }));
  }
  for (auto& run : runs) EXPECT_EQ(run.get(), "");
  EXPECT_LE(plain.connections(), static_cast<std::size_t>(kThreads));
  EXPECT_LE(tls.connections(), static_cast<std::size_t>(kThreads));
  EXPECT_LE(pool::idle_count(), pool::kMaxIdle);
  testing::reset();
}

TEST(HttpPoolKeys, AnOriginIsSchemeHostAndPortOnly) {
  struct Case {
    std::string url, key;
  } cases[] = {
      {"https://Api.Example.TEST/a/b?x=1#f", "https://api.example.test"},
      {"http://alice:pa%40ss@127.0.0.1:8080/p", "http://127.0.0.1:8080"},
      {"https://[::1]:443?q", "https://[::1]:443"},
      {"https://host", "https://host"},
      {"no address", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pool::origin_of(c.url), c.key) << c.url;
}

#ifdef QD_TEST_SEAMS

TEST(HttpPoolSeams, TheHostMapRoutesPooledRequestsAndAChangeOfSeamsStartsAfresh) {
  test_support::TempDir dir;
  const auto certs = test_support::make_test_certificates(dir.path(), {"api.example.test"});
  PortServer server(&certs);
  const std::string entry = "api.example.test:443:127.0.0.1:" + std::to_string(server.port());
  auto use_seams = [&](bool trusted) {
    testing::reset();
    testing::add_connect_to(entry);
    if (trusted) testing::set_extra_ca_pem(certs.ca_text());
  };
  Request r;
  r.url = "https://api.example.test/file";

  use_seams(true);
  const auto opened = testing::new_connections();
  for (int i = 0; i < 5; ++i) {
    auto reply = perform(r);
    ASSERT_TRUE(reply.has_value()) << reply.error().text;
    EXPECT_EQ(reply->body, "0123456789abcdefghij");
  }
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(testing::new_connections() - opened, 1u);

  // Without the test roots the verified connection of before must not carry the request.
  use_seams(false);
  auto untrusted = perform_detailed(r);
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().failure, Failure::tls);
  EXPECT_EQ(untrusted.error().error.text, "error sending request for url (https://api.example.test/file)");

  use_seams(true);
  ASSERT_TRUE(perform(r).has_value());
  EXPECT_EQ(server.connections(), 2u);
  testing::reset();
}

#endif

}  // namespace
}  // namespace qd::http
