#pragma once
// The account figures of Dropbox: space usage, then the current account for the identity.
#include <cstdint>
#include <string_view>

#include "platform/runtime/error.h"
#include "requests/replies.h"
#include "services/account_role.h"

namespace qd::services::dropbox {

inline constexpr std::string_view kSpaceUsageUrl = "https://api.dropboxapi.com/2/users/get_space_usage";
inline constexpr std::string_view kCurrentAccountUrl = "https://api.dropboxapi.com/2/users/get_current_account";
inline constexpr std::uint64_t kDefaultTotal = 2147483648;  // 2 GiB, the free plan
inline constexpr std::string_view kDefaultEmail = "user@dropbox.com";
inline constexpr std::string_view kDefaultUserId = "dbx_user";

// POST both endpoints without a body (the second before the first reply's status is looked at). Fails with
// the HTTP client's failure description or "Dropbox API error: {status}" for the space usage; the account
// request only adds identity and may fail silently.
Result<requests::AccountFigures> fetch_account(std::string_view access_token);

// The OAuth registration.
OAuthFacts oauth_facts();

}  // namespace qd::services::dropbox
