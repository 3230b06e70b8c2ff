#pragma once
// The account figures after an OAuth sign-in: who the account is and how much storage it has, as the
// StorageData record the sign-in hands to the page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "requests/replies.h"
#include "records/records.h"
#include "platform/runtime/error.h"
#include "services/capabilities.h"

namespace qd::auth {

// Blocking. The service is chosen on the lower-cased name, first match wins: "google" or "gdrive", then
// "onedrive", "dropbox", "pcloud", "box"; any other name gets fixed placeholder figures without a request.
// The record carries the tokens and expiry as given (for pCloud the token with or without the EU prefix,
// after the host that served), plain: the caller seals it. Box shows "N/A" texts when its current-user
// request fails; the other services fail with their service's error text.
Result<StorageData> fetch_account_quota(std::string_view provider, std::string access_token,
                                        std::optional<std::string> refresh_token,
                                        std::optional<std::uint64_t> expires_at);

// The service whose figures fetch_account_quota asks for `provider` (the rules above), else none.
std::optional<services::Service> figures_service(std::string_view provider);

// used / total x 100, capped at 100, halves away from zero; 0 for a total of 0.
std::uint32_t used_percent(std::uint64_t used, std::uint64_t total);

// The display fields of a record from a service's figures (available: as reported, else total minus used,
// never below 0), lastSync now.
StorageData record_of(const requests::AccountFigures& figures);

}  // namespace qd::auth
