#include "services/onedrive/account.h"

#include "services/onedrive/browse.h"
#include "services/onedrive/oauth.h"

namespace qd::services::onedrive {

using requests::member;
using requests::text_member;
using requests::unsigned_member;

Result<requests::AccountFigures> fetch_account(std::string_view access_token) {
  auto drive = requests::fetch_json(requests::bearer_request(kDriveUrl, access_token), "OneDrive API error: ");
  if (!drive) return std::unexpected(drive.error());

  const nlohmann::json none;
  const auto* quota_member = member(*drive, "quota");
  const nlohmann::json& quota = quota_member ? *quota_member : none;
  const auto* owner_member = member(*drive, "owner");
  const auto* owner_user = owner_member ? member(*owner_member, "user") : nullptr;
  const nlohmann::json& owner = owner_user ? *owner_user : none;

  // The user request only adds identity: whatever goes wrong with it, the figures still stand.
  auto user = requests::fetch_json(requests::bearer_request(kUserUrl, access_token), "");

  requests::AccountFigures figures;
  if (user) {
    figures.email = text_member(*user, "mail")
                        .or_else([&] { return text_member(*user, "userPrincipalName"); })
                        .or_else([&] { return text_member(owner, "displayName"); })
                        .value_or(std::string(kDefaultEmail));
    figures.user_id = text_member(*user, "id")
                          .or_else([&] { return text_member(owner, "id"); })
                          .value_or(std::string(kDefaultUserId));
  } else {
    figures.email = text_member(owner, "displayName").value_or(std::string(kDefaultEmail));
    figures.user_id = text_member(owner, "id").value_or(std::string(kDefaultUserId));
  }
  figures.used = unsigned_member(quota, "used").value_or(0);
  figures.total = unsigned_member(quota, "total").value_or(kDefaultTotal);
  figures.available = unsigned_member(quota, "remaining");
  return figures;
}

OAuthFacts oauth_facts() {
  return OAuthFacts{.client_id_setting = kClientIdSetting,
                    .authorization_url = kAuthorizationUrl,
                    .token_url = kTokenUrl,
                    .device_code_url = kDeviceCodeUrl,
                    .redirect_scope = kScope,
                    .device_scope = kScope,
                    .extras_before_scope = kAuthorizationExtras};
}

}  // namespace qd::services::onedrive
