#include "services/google_drive/account.h"

#include "services/google_drive/browse.h"
#include "services/google_drive/oauth.h"

namespace qd::services::google_drive {

using requests::member;
using requests::parse_unsigned_decimal;
using requests::text_member;

Result<requests::AccountFigures> fetch_account(std::string_view access_token) {
  auto reply = requests::fetch_json(requests::bearer_request(kAboutUrl, access_token), "Google Drive API error: ");
  if (!reply) return std::unexpected(reply.error());

  const nlohmann::json none;
  const auto* quota = member(*reply, "storageQuota");
  const auto* user = member(*reply, "user");
  const nlohmann::json& q = quota ? *quota : none;
  const nlohmann::json& u = user ? *user : none;
  requests::AccountFigures figures;
  figures.used = parse_unsigned_decimal(text_member(q, "usage").value_or("0")).value_or(0);
  figures.total = parse_unsigned_decimal(text_member(q, "limit").value_or("")).value_or(kDefaultTotal);
  figures.email = text_member(u, "emailAddress").value_or(std::string(kDefaultEmail));
  figures.user_id = text_member(u, "permissionId").value_or(std::string(kDefaultUserId));
  return figures;
}

OAuthFacts oauth_facts() {
  return OAuthFacts{.client_id_setting = kClientIdSetting,
                    .authorization_url = kAuthorizationUrl,
                    .token_url = kTokenUrl,
                    .device_code_url = kDeviceCodeUrl,
                    .redirect_scope = kScope,
                    .device_scope = kScope,
                    .extras_after_scope = kAuthorizationExtras};
}

}  // namespace qd::services::google_drive
