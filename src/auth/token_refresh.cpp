#include "auth/token_refresh.h"

#include "auth/client_config.h"
#include "requests/replies.h"
#include "records/text_utils.h"
#include "requests/throttle.h"
#include "auth/token_reply.h"
#include "services/name_rules.h"
#include "services/table.h"

namespace qd::auth {
namespace {

using services::Match;
using services::Service;

// The services whose marked tokens are renewed at their region's own endpoint.
constexpr services::NameRule kRefreshRules[] = {
    {Match::contains, "pcloud", Service::pcloud},
};

// The region mark a stored token begins with, else empty. The renewed token keeps it whatever name the
// record came under.
std::string_view region_mark_of(std::string_view access_token) {
  for (const auto& row : services::service_table()) {
    const auto& oauth = row.account.oauth;
    if (oauth && !oauth->region_mark.empty() && access_token.starts_with(oauth->region_mark)) return oauth->region_mark;
  }
  return {};
}

// The token endpoint of a refresh: the picked service's regional one for a token with its mark, else the
// provider table's.
std::string_view refresh_url(std::string_view provider, std::string_view mark, std::string_view token_url) {
  if (mark.empty()) return token_url;
  const auto service = services::pick(kRefreshRules, records::unicode_lower(provider));
  if (!service) return token_url;
  const auto& oauth = services::operations(*service).account.oauth;
  return oauth && oauth->region_mark == mark ? oauth->marked_token_url : token_url;
}

}  // namespace

Result<StorageData> refresh_oauth_token(StorageData record, std::string_view provider) {
  return refresh_oauth_token_unless_cancelled(std::move(record), provider, nullptr);
}

Result<StorageData> refresh_oauth_token_unless_cancelled(StorageData record, std::string_view provider,
                                                         const std::atomic<bool>* cancel) {
  auto cancelled = [cancel] { return cancel && cancel->load(); };
  if (!record.expires_at) return record;
  const std::uint64_t now = now_unix_seconds();
  if (now + kRefreshMargin < *record.expires_at) return record;
  if (!record.refresh_token) return record;
  const auto config = lookup_oauth_provider_config(provider);
  if (!config) return record;

  const auto client_id = lookup_client_config_value(config->client_id_key);
  if (!client_id) return fail("Missing client ID");
  const auto secret = lookup_client_config_value(derive_client_secret_key(config->client_id_key));
  http::Headers fields{{"client_id", *client_id}, {"grant_type", "refresh_token"}, {"refresh_token", *record.refresh_token}};
  if (secret) fields.emplace_back("client_secret", *secret);

  if (cancelled()) return fail(ErrorKind::cancelled, "Token refresh cancelled");
  requests::throttle_api_request();
  const std::string_view mark = region_mark_of(record.access_token);
  auto response = post_form(refresh_url(provider, mark, config->token_url), fields, cancel);
  if (!response) return std::unexpected(response.error());
  if (!is_success(*response)) return record;
  auto tokens = read_token_reply(requests::parse_reply(response->body), kDefaultLifetime, now);
  if (!tokens) return record;

  record.access_token = std::string(mark) + tokens->access_token;
  if (tokens->refresh_token) record.refresh_token = std::move(tokens->refresh_token);
  record.expires_at = tokens->expires_at;
  return record;
}

}  // namespace qd::auth
