#pragma once
// The browse listing of pCloud: the direct children of one folder for the file browser, from one
// listfolder call on the account's regional host (the reply holds the whole folder).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/records.h"
#include "platform/runtime/error.h"

namespace qd::services::pcloud {

// Whether `id` is a pCloud folder or file id: decimal digits only, so that it cannot add parameters to
// the query it goes into.
bool is_decimal_id(std::string_view id);
// "Invalid pCloud folder id: {id}", sent before any request.
std::unexpected<Error> invalid_folder_id(std::string_view id);

// The listfolder address for a token: the EU host for a token with kEuTokenPrefix, else the US host;
// folder "0" (the root) when the folder id is none, empty, or "/" between white space. Any other id must
// be decimal digits, so it cannot add parameters; else fails with "Invalid pCloud folder id: {id}".
Result<std::string> listfolder_url(std::string_view access_token,
                                   const std::optional<std::string>& folder_id);

// One entry of the reply's "metadata"."contents" as an item; `size` is left for the engine, and
// `modified` is the service's date text as sent (the engine shows it as a date).
CloudItem read_entry(const nlohmann::json& entry);

// The children of the folder in the service's order, asked of the account's own host only (no fallback)
// with the token, without its kEuTokenPrefix, as bearer. Fails with the HTTP client's failure
// description, "pCloud list error: {body}", or "pCloud API error: {error}" ("Unknown pCloud error" when
// the reply has no error text) for a non-zero "result".
Result<std::vector<CloudItem>> list_folder(std::string_view access_token,
                                           const std::optional<std::string>& folder_id);

}  // namespace qd::services::pcloud
