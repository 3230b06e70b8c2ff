#include "auth/token_refresh.h"

#include "auth/client_config.h"
#include "requests/replies.h"
#include "records/text_utils.h"
#include "requests/throttle.h"
#include "auth/token_reply.h"
#include "services/pcloud/oauth.h"

namespace qd::auth {

Result<StorageData> refresh_oauth_token(StorageData record, std::string_view provider) {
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

  requests::throttle_api_request();
  const bool european = services::pcloud::has_eu_prefix(record.access_token);
  const bool pcloud = records::unicode_lower(provider).find("pcloud") != std::string::npos;
  const std::string_view url = pcloud && european ? services::pcloud::kEuTokenUrl : config->token_url;
  auto response = post_form(url, fields);
  if (!response) return std::unexpected(response.error());
  if (!is_success(*response)) return record;
  auto tokens = read_token_reply(requests::parse_reply(response->body), kDefaultLifetime, now);
  if (!tokens) return record;

  record.access_token = european ? std::string(services::pcloud::kEuTokenPrefix) + tokens->access_token
                                 : std::move(tokens->access_token);
  if (tokens->refresh_token) record.refresh_token = std::move(tokens->refresh_token);
  record.expires_at = tokens->expires_at;
  return record;
}

}  // namespace qd::auth
