#pragma once
// Test support: the fake MEGA service (tests/fakes/mega/server.js) as a child process, reached under MEGA's
// real host names through the HTTP layer's test host map and a test CA. QD_MEGA_FAKE_DIR names the fake's
// folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "test_support.h"

extern char** environ;

namespace qd::mega::testing {

inline constexpr const char* kApiHost = "g.api.mega.co.nz";
inline constexpr const char* kContentHost = "gfs262n300.userstorage.mega.co.nz";

// The fake as a child process: started with the fixture, ended by closing its stdin and SIGTERM.
class FakeMega {
 public:
  FakeMega(const test_support::TestCertificates& certs, const std::string& fixture) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    std::vector<std::string> args{"node", std::string(QD_MEGA_FAKE_DIR) + "/server.js", "--fixture", fixture,
                                  "--cert", certs.server_pem.string(), "--key", certs.server_key.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    if (rc != 0) throw std::runtime_error("cannot start node");
    // The fake prints {"port": N} once it listens; building the accounts takes a few seconds.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[256];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    const auto reply = nlohmann::json::parse(line.substr(0, line.find('\n')), nullptr, false);
    if (!reply.is_object() || !reply.contains("port")) throw std::runtime_error("the MEGA fake did not start");
    port_ = reply["port"].get<int>();
  }
  ~FakeMega() {
    close(stdin_);
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0;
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

 private:
  test_support::TempDir dir_;
  test_support::TestCertificates certs_;
  FakeMega fake_;
};

}  // namespace qd::mega::testing
