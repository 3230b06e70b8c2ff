#pragma once
// The connection check of Nextcloud: one OCS call with the user name and app password.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/error.h"
#include "services/account_role.h"

namespace qd::services::nextcloud {

// GET {server}/ocs/v1.php/cloud/users/me with basic authentication. Returns the server URL with every
// trailing "/" removed. Fails with "Nextcloud Server URL is required." (nothing left of the URL),
// "Failed to connect to Nextcloud server." (no reply) or "Nextcloud auth failed: HTTP {}" (status outside
// 200 to 299, with its reason phrase, e.g. "401 Unauthorized").
qd::Result<std::string> check_key_connection(std::string_view user, std::string_view app_password,
                                             std::string_view region_arg);

// The key connection ("{user}@nextcloud", "0 B" figures; the check keeps the server URL it trimmed) and
// the browse listing, each reading the packed credential (read_dav_account).
Result<KeyAccount> read_key_form(const KeyForm& form);
Result<std::string> check_key(std::string_view credential);
Result<std::vector<CloudItem>> browse_folder(std::string_view token, const std::optional<std::string>& folder_id,
                                             const requests::NextPagePass& next_page);

}  // namespace qd::services::nextcloud
