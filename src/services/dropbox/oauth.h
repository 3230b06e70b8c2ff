#pragma once
// Dropbox's OAuth endpoints and the client registration settings.
#include <string_view>

namespace qd::services::dropbox {

inline constexpr std::string_view kClientIdSetting = "VITE_DROPBOX_CLIENT_ID";
inline constexpr std::string_view kAuthorizationUrl = "https://www.dropbox.com/oauth2/authorize";
inline constexpr std::string_view kTokenUrl = "https://api.dropboxapi.com/oauth2/token";
// Dropbox has no device endpoint; the provider table names the token endpoint in its place.
inline constexpr std::string_view kDeviceCodeUrl = kTokenUrl;
// A token holds exactly the scopes asked for here; deletion needs files.content.write.
inline constexpr std::string_view kRedirectScope = "account_info.read files.metadata.read files.content.write";
inline constexpr std::string_view kDeviceScope = "";
// Asked of the sign-in page after the scope: without it Dropbox hands out a four-hour token and no refresh
// token.
inline constexpr std::string_view kAuthorizationExtras = "&token_access_type=offline";

}  // namespace qd::services::dropbox
