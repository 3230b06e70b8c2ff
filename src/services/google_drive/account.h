#pragma once
// The account figures of Google Drive: who the account is and how much of its quota is used.
#include <cstdint>
#include <string_view>

#include "platform/runtime/error.h"
#include "requests/replies.h"
#include "services/account_role.h"

namespace qd::services::google_drive {

inline constexpr std::string_view kAboutUrl = "https://www.googleapis.com/drive/v3/about?fields=user,storageQuota";
inline constexpr std::uint64_t kDefaultTotal = 16106127360;  // 15 GiB, the free quota
inline constexpr std::string_view kDefaultEmail = "user@gmail.com";
inline constexpr std::string_view kDefaultUserId = "gdrive_user";

// GET about. Fails with the HTTP client's failure description or "Google Drive API error: {status}".
// storageQuota's usage and limit are decimal texts; a missing or unreadable limit (an account without one)
// counts as 15 GiB.
Result<requests::AccountFigures> fetch_account(std::string_view access_token);

// The OAuth registration (a refresh token asked for, consent asked again).
OAuthFacts oauth_facts();

}  // namespace qd::services::google_drive
