#pragma once
// The account figures of OneDrive, from Microsoft Graph: the drive's quota and owner, then the user.
#include <cstdint>
#include <string_view>

#include "platform/runtime/error.h"
#include "requests/replies.h"
#include "services/account_role.h"

namespace qd::services::onedrive {

inline constexpr std::string_view kDriveUrl = "https://graph.microsoft.com/v1.0/me/drive";
inline constexpr std::string_view kUserUrl =
    "https://graph.microsoft.com/v1.0/me?$select=id,displayName,mail,userPrincipalName";
inline constexpr std::uint64_t kDefaultTotal = 5368709120;  // 5 GiB
inline constexpr std::string_view kDefaultEmail = "user@outlook.com";
inline constexpr std::string_view kDefaultUserId = "onedrive_user";

// GET the drive (failures: the HTTP client's failure description, "OneDrive API error: {status}"), then
// the user, whose failure of any kind leaves the identity to the drive's owner. The reported "remaining"
// is taken as it is.
Result<requests::AccountFigures> fetch_account(std::string_view access_token);

// The OAuth registration (the code in the redirect's query).
OAuthFacts oauth_facts();

}  // namespace qd::services::onedrive
