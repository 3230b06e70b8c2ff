#include "services/dropbox/account.h"

#include "services/dropbox/browse.h"
#include "services/dropbox/oauth.h"

namespace qd::services::dropbox {

using requests::member;
using requests::text_member;
using requests::unsigned_member;

Result<requests::AccountFigures> fetch_account(std::string_view access_token) {
  const http::Request request = requests::bearer_request(kSpaceUsageUrl, access_token, "POST");
  auto usage = http::perform(request);
  if (!usage) return std::unexpected(usage.error());

  const auto account_reply = http::perform(requests::bearer_request(kCurrentAccountUrl, access_token, "POST"));
  nlohmann::json account;  // null: no account data; its status is not looked at
  if (account_reply) {
    account = requests::parse_reply(account_reply->body);
    if (account.is_discarded()) account = nullptr;
  }

  if (usage->status < 200 || usage->status > 299) {
    return fail(requests::status_kind(usage->status), "Dropbox API error: " + http::status_text(usage->status));
  }
  const auto space = requests::parse_reply(usage->body);
  if (space.is_discarded()) return fail(http::decode_error_text(request.url));

  const auto* allocation = member(space, "allocation");
  requests::AccountFigures figures;
  figures.used = unsigned_member(space, "used").value_or(0);
  figures.total = (allocation ? unsigned_member(*allocation, "allocated") : std::nullopt).value_or(kDefaultTotal);
  // A team's "allocated" is the whole team's space; a member with a limit of their own has that much (0: no
  // limit of their own).
  if (const auto own = allocation ? unsigned_member(*allocation, "user_within_team_space_allocated") : std::nullopt;
      own && *own > 0) {
    figures.total = *own;
  }
  figures.email = text_member(account, "email").value_or(std::string(kDefaultEmail));
  figures.user_id = text_member(account, "account_id").value_or(std::string(kDefaultUserId));
  return figures;
}

OAuthFacts oauth_facts() {
  return OAuthFacts{.client_id_setting = kClientIdSetting,
                    .authorization_url = kAuthorizationUrl,
                    .token_url = kTokenUrl,
                    .device_code_url = kDeviceCodeUrl,
                    .redirect_scope = kRedirectScope,
                    .device_scope = kDeviceScope,
                    .extras_after_scope = kAuthorizationExtras};
}

}  // namespace qd::services::dropbox
