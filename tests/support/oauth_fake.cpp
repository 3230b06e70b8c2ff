#include "oauth_fake.h"

#include <cstdlib>
#include <stdexcept>

#include "auth/client_config.h"
#include "platform/http/http.h"

namespace qd::auth::testing {
namespace {

// The hosts the certificate names: the real ones, and the loopback address the controls are reached on.
std::vector<std::string> certificate_names() {
  std::vector<std::string> names = OAuthFake::hosts();
  names.push_back("127.0.0.1");
  return names;
}

}  // namespace

const std::vector<std::string>& OAuthFake::hosts() {
  // Built once, on the first call; connect_to_list and install_seams both walk this same list.
  static const std::vector<std::string> names{
      "accounts.google.com", "oauth2.googleapis.com", "www.googleapis.com", "login.microsoftonline.com",
      "graph.microsoft.com", "www.dropbox.com", "api.dropboxapi.com", "account.box.com", "api.box.com",
      "my.pcloud.com", "api.pcloud.com", "eapi.pcloud.com", "c1.pcloud.com"};
  return names;
}

// Members are built in declaration order: the certificate files are written into dir_ before
// process_ receives their paths as --cert and --key.
OAuthFake::OAuthFake()
    : certs_(test_support::make_test_certificates(dir_.path(), certificate_names())),
      process_("OAuth fake", {std::string(QD_OAUTH_FAKE_DIR) + "/server.js", "--cert", certs_.server_pem.string(),
                              "--key", certs_.server_key.string()}) {
  // Needs port(), which comes from process_, so it can only run after process_ exists.
  install_seams();
}

OAuthFake::~OAuthFake() {
  process_.stop();
#ifdef QD_TEST_SEAMS
  http::testing::reset();
#endif
}

std::string OAuthFake::connect_to_list() const {
  std::string list;
  for (const auto& host : hosts()) {
    if (!list.empty()) list += ",";
    list += host + ":443:127.0.0.1:" + std::to_string(port());
  }
  return list;
}

void OAuthFake::install_seams() const {
#ifdef QD_TEST_SEAMS
  for (const auto& host : hosts()) {
    // Same entry format as connect_to_list; without QD_TEST_SEAMS this method does nothing.
    http::testing::add_connect_to(host + ":443:127.0.0.1:" + std::to_string(port()));
  }
  http::testing::set_extra_ca_pem(certs_.ca_text());
#endif
}

nlohmann::json OAuthFake::call(std::string_view method, std::string_view path, const nlohmann::json& body) {
  http::Request request;
  request.method = std::string(method);
  request.url = "https://127.0.0.1:" + std::to_string(port()) + std::string(path);
  // A null body sends no body and no Content-Type, which is how the GET calls below go out.
  if (!body.is_null()) {
    request.body = body.dump();
    request.headers = {{"Content-Type", "application/json"}};
  }
  const auto reply = http::perform(request);
  // A transport failure and any non-200 status both throw, with either the reply body or the error
  // text in the message; a reply that is not JSON makes parse throw.
  if (!reply || reply->status != 200) {
    throw std::runtime_error("the OAuth fake refused " + std::string(path) +
                             (reply ? ": " + reply->body : ": " + reply.error().text));
  }
  return nlohmann::json::parse(reply->body);
}

void OAuthFake::script(std::string_view host, std::string_view path, const nlohmann::json& replies) {
  call("POST", "/__fake/script", {{"host", host}, {"path", path}, {"replies", replies}});
}

void OAuthFake::control(const nlohmann::json& settings) { call("POST", "/__fake/control", settings); }

void OAuthFake::advance_clock(std::int64_t seconds) { call("POST", "/__fake/clock", {{"advance", seconds}}); }

nlohmann::json OAuthFake::load_tree(std::string_view service, const nlohmann::json& nodes) {
  return call("POST", "/__fake/tree", {{"service", service}, {"tree", nodes}});
}

nlohmann::json OAuthFake::tree(std::string_view service) {
  return call("GET", "/__fake/tree?service=" + std::string(service), nullptr);
}

std::string OAuthFake::id_at(const nlohmann::json& tree, std::string_view path) {
  // Linear scan that returns the first exact match on "path".
  for (const auto& item : tree["items"]) {
    if (item["path"].get<std::string>() == path) return item["id"].get<std::string>();
  }
  return {};
}

nlohmann::json OAuthFake::issue(std::string_view service, std::string_view region, const nlohmann::json& scopes) {
  nlohmann::json body{{"service", service}, {"region", region}};
  // Leaving "scopes" out lets the fake use its default scopes.
  if (!scopes.is_null()) body["scopes"] = scopes;
  return call("POST", "/__fake/issue", body);
}

std::vector<nlohmann::json> OAuthFake::requests(std::string_view host, std::string_view path) {
  std::vector<nlohmann::json> out;
  // Fetches every recorded request and filters here; an empty host or path matches any.
  for (auto& r : call("GET", "/__fake/requests", nullptr)) {
    if ((host.empty() || r["host"] == host) && (path.empty() || r["path"] == path)) out.push_back(r);
  }
  return out;
}

nlohmann::json OAuthFake::tokens() { return call("GET", "/__fake/tokens", nullptr); }

// An empty object rather than null, so call() still sends a JSON body.
void OAuthFake::reset() { call("POST", "/__fake/reset", nlohmann::json::object()); }

void configure_clients(std::string_view client_id, std::optional<std::string_view> secret,
                       const std::filesystem::path& config_home) {
  for (const char* name : {"VITE_GOOGLE_CLIENT_ID", "VITE_ONEDRIVE_CLIENT_ID", "VITE_DROPBOX_CLIENT_ID",
                           "VITE_BOX_CLIENT_ID", "VITE_PCLOUD_CLIENT_ID"}) {
    ::setenv(name, std::string(client_id).c_str(), 1);
    // When no secret is given, the secret variable is unset so that a value from an earlier test
    // does not linger.
    const std::string secret_name = derive_client_secret_key(name);
    if (secret) {
      ::setenv(secret_name.c_str(), std::string(*secret).c_str(), 1);
    } else {
      ::unsetenv(secret_name.c_str());
    }
  }
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
}

std::vector<logger::LogEntry> entries_since(std::size_t from, std::string_view action) {
  std::vector<logger::LogEntry> out;
  const auto all = logger::get_logs();
  // `from` indexes a fresh snapshot of the whole log; when it is at or past the end, the result is
  // empty.
  for (std::size_t i = from; i < all.size(); ++i) {
    if (all[i].action == action) out.push_back(all[i]);
  }
  return out;
}

}  // namespace qd::auth::testing
