#include "auth/client_config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "records/text_utils.h"
#include "platform/runtime/utf8.h"
#include "services/name_rules.h"
#include "services/table.h"

namespace qd::auth {
namespace {

bool is_placeholder(std::string_view value) { return value.find(kPlaceholderMark) != std::string_view::npos; }

std::string_view strip_all(std::string_view text, char quote) {
  while (!text.empty() && text.front() == quote) text.remove_prefix(1);
  while (!text.empty() && text.back() == quote) text.remove_suffix(1);
  return text;
}

std::string read_settings_text() {
  std::ifstream in(provider_credentials_path(), std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return in.bad() ? std::string() : text.str();
}

using services::Match;
using services::Service;

// The provider names as the page sends them, lower-cased and trimmed, compared exactly.
constexpr services::NameRule kOAuthRules[] = {
    {Match::equals, "box", Service::box},
    {Match::equals, "dropbox", Service::dropbox},
    {Match::equals, "pcloud", Service::pcloud},
    {Match::equals, "onedrive", Service::onedrive},
    {Match::equals, "gdrive", Service::google_drive},
    {Match::equals, "google drive", Service::google_drive},
};

const services::OAuthFacts* find_service(std::string_view provider) {
  const std::string lowered = records::unicode_lower(provider);
  const auto service = services::pick(kOAuthRules, records::trim_white_space(lowered));
  if (!service) return nullptr;
  const auto& oauth = services::operations(*service).account.oauth;
  return oauth ? &*oauth : nullptr;
}

}  // namespace

std::filesystem::path provider_credentials_path() {
  std::filesystem::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/") / ".config";
  }
  return base / "com.qd.nimbrel" / kProviderCredentialsFile;
}

std::optional<std::string> find_setting(std::string_view text, std::string_view name) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = records::trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || records::trim_white_space(line.substr(0, equals)) != name) continue;
    const std::string_view value = strip_all(strip_all(records::trim_white_space(line.substr(equals + 1)), '"'), '\'');
    if (value.empty() || is_placeholder(value)) continue;
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> lookup_client_config_value(std::string_view name) {
  const std::string key(name);
  if (const char* value = std::getenv(key.c_str())) {
    const std::string_view v(value);
    if (utf8::is_valid(v) && !records::trim_white_space(v).empty() && !is_placeholder(v)) return std::string(v);
  }
  return find_setting(read_settings_text(), name);
}

std::string derive_client_secret_key(std::string_view client_id_key) {
  static constexpr std::string_view kId = "CLIENT_ID", kSecret = "CLIENT_SECRET";
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit = client_id_key.find(kId); hit != std::string_view::npos; hit = client_id_key.find(kId, at)) {
    out.append(client_id_key.substr(at, hit - at)).append(kSecret);
    at = hit + kId.size();
  }
  out.append(client_id_key.substr(at));
  return out;
}

std::optional<OAuthProviderConfig> lookup_oauth_provider_config(std::string_view provider) {
  const services::OAuthFacts* facts = find_service(provider);
  if (!facts) return std::nullopt;
  return OAuthProviderConfig{facts->client_id_setting, facts->device_code_url, facts->token_url, facts->device_scope};
}

std::optional<RedirectEndpoints> redirect_endpoints(std::string_view provider) {
  const services::OAuthFacts* facts = find_service(provider);
  if (!facts) return std::nullopt;
  return RedirectEndpoints{facts->authorization_url, facts->token_url, facts->client_id_setting,
                           facts->redirect_scope};
}

std::string missing_client_id_text(std::string_view client_id_key) {
  return "MISSING_CLIENT_ID:" + std::string(client_id_key);
}

}  // namespace qd::auth
