#pragma once
// The MEGA connection (behind connect_mega_provider): logs in with the e-mail address and password of the
// form, reads the account's node tree and returns the connection record with the account figures, its
// credential sealed. MEGA's quota is not asked for: 20 GiB is assumed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "platform/mega/client.h"
#include "platform/runtime/error.h"
#include "services/account_role.h"

namespace qd::services::mega {

inline constexpr std::uint64_t kAssumedQuota = 21'474'836'480;  // 20 GiB

// The record of an account whose files add up to `used_bytes`: email and userId the address as typed,
// used/available/total as short size texts, usedPercent truncated (not capped at 100), lastSync now,
// accessToken the MegaSessionToken in clear, no refresh token and no expiry.
StorageData figures_record(std::string_view email, std::string_view password, std::uint64_t used_bytes);

// Logs "Connecting MEGA", passes the request throttle once, logs in and sums the sizes of every file node
// of the tree (rubbish bin included). Fails with "Mega login failed: {}" or the client's text; the
// returned record is sealed.
Result<StorageData> connect_mega(std::string_view provider, std::string_view email, std::string_view password,
                                 qd::mega::ClientOptions options = {});

// The login of connect_mega_provider (connect_mega with the client's defaults) and the browse listing
// (list_mega_folder).
Result<StorageData> login(std::string_view provider, std::string_view email, std::string_view password);
Result<std::vector<CloudItem>> browse_folder(std::string_view access_token, const std::optional<std::string>& folder_id,
                                             const requests::NextPagePass& next_page);

}  // namespace qd::services::mega
