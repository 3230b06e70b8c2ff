#pragma once
// Test builds only: the HTTPS fake of the OAuth services (tests/fakes/oauth/server.js) as a child process,
// reached under the services' real host names through the HTTP layer's host map and test CA.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/protect/sealing_sandbox.h"
#include "logger/activity_log.h"
#include "platform/testing/node_fake_process.h"
#include "test_support.h"

namespace qd::auth::testing {

class OAuthFake {
 public:
  // Makes a test CA and a certificate for every host, starts the fake and points the HTTP seams at it.
  // Throws std::runtime_error when node or openssl fail or the fake does not start.
  OAuthFake();
  // Ends the fake and resets the HTTP seams.
  ~OAuthFake();
  OAuthFake(const OAuthFake&) = delete;
  OAuthFake& operator=(const OAuthFake&) = delete;

  // The real host names the fake answers.
  static const std::vector<std::string>& hosts();
  int port() const { return process_.port(); }
  const test_support::TestCertificates& certificates() const { return certs_; }
  // QD_NIMBREL_TEST_CONNECT_TO for a child process (the app, the stand-in browser).
  std::string connect_to_list() const;
  // Adds the host map and the CA to the HTTP seams (the constructor does it once; after a reset, again).
  void install_seams() const;

  // The next requests to host+path get these replies, in order: [{status, json | body, headers, delayMs,
  // drop}].
  void script(std::string_view host, std::string_view path, const nlohmann::json& replies);
  // {"authorize", "pcloudRegion", "account", "pageSize", "tokenLifetime": {service: seconds}, "rateLimit":
  // {"service", "call": "list" | "delete", "count", "reason", "tag", "retryAfter"}}
  void control(const nlohmann::json& settings);
  // Moves the fake's clock on, so the tokens it issued expire as their lifetime says.
  void advance_clock(std::int64_t seconds);
  // Loads the file tree of "google", "onedrive", "dropbox" or "pcloud": nested {name, folder, children} and
  // {name, content, modified} nodes. Answers it read back, as tree() does.
  nlohmann::json load_tree(std::string_view service, const nlohmann::json& nodes);
  // The tree as it is now: {"root": id, "items": [{id, name, folder, parent, path, size, trashed}]},
  // deleted items left out.
  nlohmann::json tree(std::string_view service);
  // The id of the item at `path` ("/Docs/a.txt") in a read-back tree, empty when there is none.
  static std::string id_at(const nlohmann::json& tree, std::string_view path);
  // Tokens as a sign-in would issue them: {"access_token", "refresh_token", "expires_in"}, holding every
  // scope the app asks for, or `scopes` (a JSON array of names) when given.
  nlohmann::json issue(std::string_view service, std::string_view region = "us",
                       const nlohmann::json& scopes = nullptr);
  // The requests seen since the last reset, those of one host and path when given; each with "at", a
  // monotonic time stamp in milliseconds.
  std::vector<nlohmann::json> requests(std::string_view host = {}, std::string_view path = {});
  nlohmann::json tokens();
  void reset();

 private:
  nlohmann::json call(std::string_view method, std::string_view path, const nlohmann::json& body);

  test_support::TempDir dir_;
  test_support::TestCertificates certs_;
  node_fake::NodeFakeProcess process_;
};

// Sets every OAuth service's client-ID variable to `client_id` and, when given, its secret variable, and
// points XDG_CONFIG_HOME at `config_home` (no settings file there).
void configure_clients(std::string_view client_id, std::optional<std::string_view> secret,
                       const std::filesystem::path& config_home);

// The activity-log entries of this action written since the log held `from` entries.
std::vector<logger::LogEntry> entries_since(std::size_t from, std::string_view action);

// Tests on one fake, started once for the suite and reset before every test; sealing under a key file of
// the test's own.
class OnOAuthFake : public protect::testing::SealingSandbox {
 protected:
  static void SetUpTestSuite() { fake_ = new OAuthFake(); }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  void SetUp() override {
    protect::testing::SealingSandbox::SetUp();
    fake_->reset();
  }
  static OAuthFake& fake() { return *fake_; }

 private:
  static inline OAuthFake* fake_ = nullptr;
};

}  // namespace qd::auth::testing
