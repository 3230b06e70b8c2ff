#pragma once
// The account figures of pCloud, from the userinfo call on the account's regional host, with one try on
// the other host.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime/error.h"
#include "requests/replies.h"
#include "services/account_role.h"

namespace qd::services::pcloud {

inline constexpr std::uint64_t kDefaultTotal = 10737418240;  // 10 GiB
inline constexpr std::string_view kDefaultEmail = "user@pcloud.com";
inline constexpr std::string_view kDefaultUserId = "pcloud_user";

// One account request on one host: GET {base}/userinfo with the token in the query (percent-encoded) and
// as a bearer. `base` is "https://" and the host. Succeeds with the reply when its "result" is 0. Fails
// with the HTTP client's failure description, "pCloud userinfo API error: HTTP {status}", or "result {n}:
// {error}" ("Unknown pCloud error" without an error text).
Result<nlohmann::json> fetch_pcloud_userinfo(std::string_view base, std::string_view access_token);

struct Account {
  requests::AccountFigures figures;
  std::string access_token;  // the stored form: with kEuTokenPrefix exactly when the EU host served
};

// The figures of the account whose stored token is `access_token`: its own region's host first (the EU
// host for a token with kEuTokenPrefix), then after a WARN entry "pCloud Quota Fallback" the other one.
// Fails with "pCloud API error: {first} (Fallback: {second})".
Result<Account> fetch_account(std::string_view access_token);

// The account figures after a sign-in (the token kept as the serving host marks it), the OAuth
// registration with pCloud's own code exchange and the EU token endpoint for a marked token, and the
// browse listing with its HTTP dates shown as dates.
Result<SignedInAccount> signed_in_figures(std::string_view access_token);
OAuthFacts oauth_facts();
Result<std::vector<CloudItem>> browse_folder(std::string_view access_token,
                                             const std::optional<std::string>& folder_id,
                                             const requests::NextPagePass& next_page);

}  // namespace qd::services::pcloud
