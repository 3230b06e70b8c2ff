#pragma once
// The account figures of Box, from its current-user endpoint.
#include <string_view>

#include "platform/runtime/error.h"
#include "requests/replies.h"
#include "services/account_role.h"

namespace qd::services::box {

inline constexpr std::string_view kCurrentUserUrl =
    "https://api.box.com/2.0/users/me?fields=id,login,space_amount,space_used";

// GET the current user: login, id, space_amount and space_used (a missing space_used counts as 0). Fails
// with the HTTP client's failure description, "Box API error: {status}", or "Box API error: no
// space_amount in reply" when the figures themselves are missing; the caller then shows no figures.
Result<requests::AccountFigures> fetch_account(std::string_view access_token);

// The account figures after a sign-in (none when the current-user request fails) and the OAuth
// registration; Box offers no browse listing.
Result<SignedInAccount> signed_in_figures(std::string_view access_token);
OAuthFacts oauth_facts();

}  // namespace qd::services::box
