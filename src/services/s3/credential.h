#pragma once
// The account's credential as the connection record keeps it: "{first}:::{middle}:::{last}" (key id, secret, region or endpoint),
// read and written here only.
#include <optional>
#include <string>
#include <string_view>

#include "services/s3/client_config.h"

namespace qd::services::s3 {

// nullopt when the text does not split into the three parts.
std::optional<S3Account> read_s3_account(std::string_view access_token);
std::string pack_credential(const S3Account& account);

}  // namespace qd::services::s3
