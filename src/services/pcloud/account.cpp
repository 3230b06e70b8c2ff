#include "services/pcloud/account.h"

#include "logger/activity_log.h"
#include "platform/http/http.h"
#include "records/display_texts.h"
#include "services/pcloud/api.h"
#include "services/pcloud/browse.h"
#include "services/pcloud/oauth.h"

namespace qd::services::pcloud {

using requests::text_member;
using requests::unsigned_member;

Result<nlohmann::json> fetch_pcloud_userinfo(std::string_view base, std::string_view access_token) {
  const http::Request request =
      requests::bearer_request(std::string(base) + "/userinfo?access_token=" + http::url_encode(access_token), access_token);
  auto reply = requests::fetch_json(request, "pCloud userinfo API error: HTTP ");
  if (!reply) return std::unexpected(reply.error());
  const std::int64_t result = requests::signed_member(*reply, "result").value_or(-1);
  if (result == 0) return reply;
  const auto kind = is_login_gone(result) ? ErrorKind::auth_expired : ErrorKind::permanent;
  return fail(kind, "result " + std::to_string(result) + ": " +
                        text_member(*reply, "error").value_or("Unknown pCloud error"));
}

Result<Account> fetch_account(std::string_view access_token) {
  const bool eu_first = has_eu_prefix(access_token);
  const std::string_view token = strip_eu_prefix(access_token);
  const std::string first = "https://" + std::string(eu_first ? kEuHost : kUsHost);
  const std::string second = "https://" + std::string(eu_first ? kUsHost : kEuHost);

  bool eu_served = eu_first;
  auto info = fetch_pcloud_userinfo(first, token);
  if (!info) {
    logger::log_event(logger::catalog::kPCloudQuotaFallback, "Primary userinfo endpoint " + first + " failed (" +
                                                                  info.error().text + "), trying secondary " +
                                                                  second);
    auto other = fetch_pcloud_userinfo(second, token);
    if (!other) {
      return fail(other.error().kind,
                  "pCloud API error: " + info.error().text + " (Fallback: " + other.error().text + ")");
    }
    info = std::move(other);
    eu_served = !eu_first;
  }

  Account account;
  account.figures.email = text_member(*info, "email").value_or(std::string(kDefaultEmail));
  const auto user_id = unsigned_member(*info, "userid");
  account.figures.user_id = user_id ? std::to_string(*user_id) : std::string(kDefaultUserId);
  account.figures.used = unsigned_member(*info, "usedquota").value_or(0);
  account.figures.total = unsigned_member(*info, "quota").value_or(kDefaultTotal);
  account.access_token = eu_served ? std::string(kEuTokenPrefix) + std::string(token) : std::string(token);
  return account;
}

Result<SignedInAccount> signed_in_figures(std::string_view access_token) {
  auto account = fetch_account(access_token);
  if (!account) return std::unexpected(account.error());
  return SignedInAccount{std::move(account->figures), std::move(account->access_token)};
}

OAuthFacts oauth_facts() {
  return OAuthFacts{.client_id_setting = kClientIdSetting,
                    .authorization_url = kAuthorizationUrl,
                    .token_url = kTokenUrl,
                    .device_code_url = "",
                    .redirect_scope = kScope,
                    .device_scope = kScope,
                    .region_mark = kEuTokenPrefix,
                    .marked_token_url = kEuTokenUrl,
                    .exchange_code = [](std::string_view client_id, std::string_view secret,
                                        std::string_view code,
                                        const CallbackRegion& region) -> Result<services::CodeExchange> {
                      auto exchanged = pcloud::exchange_code(client_id, secret, code, region);
                      if (!exchanged) return std::unexpected(exchanged.error());
                      return services::CodeExchange{std::move(exchanged->reply), exchanged->european};
                    }};
}

Result<std::vector<CloudItem>> browse_folder(std::string_view access_token,
                                             const std::optional<std::string>& folder_id,
                                             const requests::NextPagePass&) {
  auto items = list_folder(access_token, folder_id);
  if (items) {
    for (auto& item : *items) item.modified = records::convert_http_date(item.modified);
  }
  return items;
}

}  // namespace qd::services::pcloud
