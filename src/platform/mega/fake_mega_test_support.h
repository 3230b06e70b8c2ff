#pragma once
// Test support: the fake MEGA service (tests/fakes/mega/server.js) as a child process, reached under MEGA's
// real host names through the HTTP layer's test host map and a test CA. QD_MEGA_FAKE_DIR names the fake's
// folder.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "platform/testing/node_fake_process.h"
#include "test_support.h"

namespace qd::mega::testing {

inline constexpr const char* kApiHost = "g.api.mega.co.nz";
inline constexpr const char* kContentHost = "gfs262n300.userstorage.mega.co.nz";

// The fake as a child process, started with the fixture; see NodeFakeProcess for how it is awaited and ended.
class FakeMega {
 public:
  FakeMega(const test_support::TestCertificates& certs, const std::string& fixture)
      : process_("MEGA fake", {std::string(QD_MEGA_FAKE_DIR) + "/server.js", "--fixture", fixture, "--cert",
                               certs.server_pem.string(), "--key", certs.server_key.string()}) {}
  int port() const { return process_.port(); }
  bool running() { return process_.running(); }

 private:
  node_fake::NodeFakeProcess process_;
};

// A fake with the fixture accounts, and the process's HTTP seams pointed at it; undone on destruction.
class FakeMegaService {
 public:
  FakeMegaService()
      : certs_(test_support::make_test_certificates(dir_.path(), {kApiHost, kContentHost})),
        fake_(certs_, std::string(QD_MEGA_FAKE_DIR) + "/fixtures/accounts.json") {
    for (const char* host : {kApiHost, kContentHost}) {
      http::testing::add_connect_to(std::string(host) + ":443:127.0.0.1:" + std::to_string(fake_.port()));
    }
    http::testing::set_extra_ca_pem(certs_.ca_text());
  }
  ~FakeMegaService() { http::testing::reset(); }
  int port() const { return fake_.port(); }
  bool running() { return fake_.running(); }

  // A test control of the fake (POST with a body, GET without): the JSON reply.
  static nlohmann::json control(const nlohmann::json& body, std::string_view path = "/__fake/control") {
    http::Request request;
    request.method = body.is_null() ? "GET" : "POST";
    request.url = std::string("https://") + kApiHost + std::string(path);
    if (!body.is_null()) request.body = body.dump();
    const auto reply = http::perform(request);
    if (!reply || reply->status != 200) return nlohmann::json();
    return nlohmann::json::parse(reply->body, nullptr, false);
  }
  // What the content host counted for an account: {"used", "quota", "downloads": [{"handle", "path",
  // "range", "status", "bytes"}]}.
  static nlohmann::json transfers(std::string_view email) {
    return control(nullptr, "/__fake/transfers?email=" + std::string(email));
  }

 private:
  test_support::TempDir dir_;
  test_support::TestCertificates certs_;
  FakeMega fake_;
};

}  // namespace qd::mega::testing
