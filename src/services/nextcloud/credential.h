#pragma once
// The account's credential as the connection record keeps it: "{first}:::{middle}:::{last}" (user, password, server URL),
// read and written here only.
#include <optional>
#include <string>
#include <string_view>

#include "services/nextcloud/webdav.h"

namespace qd::services::nextcloud {

// nullopt when the text does not split into the three parts.
std::optional<DavAccount> read_dav_account(std::string_view access_token);
std::string pack_credential(const DavAccount& account);

}  // namespace qd::services::nextcloud
