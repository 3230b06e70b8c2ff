#include "services/box/account.h"

#include "services/box/oauth.h"

namespace qd::services::box {

Result<requests::AccountFigures> fetch_account(std::string_view access_token) {
  auto user = requests::fetch_json(requests::bearer_request(kCurrentUserUrl, access_token), "Box API error: ");
  if (!user) return std::unexpected(user.error());
  const auto total = requests::unsigned_member(*user, "space_amount");
  if (!total) return fail("Box API error: no space_amount in reply");

  requests::AccountFigures figures;
  figures.total = *total;
  figures.used = requests::unsigned_member(*user, "space_used").value_or(0);
  figures.email = requests::text_member(*user, "login").value_or("N/A");
  figures.user_id = requests::text_member(*user, "id").value_or("N/A");
  return figures;
}

Result<SignedInAccount> signed_in_figures(std::string_view access_token) {
  auto figures = fetch_account(access_token);
  return SignedInAccount{figures ? std::optional(std::move(*figures)) : std::nullopt, std::string(access_token)};
}

OAuthFacts oauth_facts() {
  return OAuthFacts{.client_id_setting = kClientIdSetting,
                    .authorization_url = kAuthorizationUrl,
                    .token_url = kTokenUrl,
                    .device_code_url = kDeviceCodeUrl,
                    .redirect_scope = kScope,
                    .device_scope = kScope};
}

}  // namespace qd::services::box
