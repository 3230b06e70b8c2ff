#pragma once
// The connection check of S3-compatible storage (Amazon S3, Backblaze B2, DigitalOcean Spaces, any
// endpoint): one ListBuckets call with the entered keys.
#include <string>
#include <string_view>

#include "platform/runtime/error.h"
#include "services/account_role.h"

namespace qd::services::s3 {

// Succeeds when ListBuckets answers; the buckets themselves are not used. Fails with "S3 auth failed: {}"
// and the S3 client's error text (never the secret key), keeping the client's error kind.
qd::Result<void> check_key_connection(std::string_view access_key_id, std::string_view secret_key,
                                      std::string_view region_arg);

// The key id as the record's email shows it: its first 6 bytes (cut back to a character boundary), "...",
// "@" and the normalised name; a shorter id whole, without dots.
std::string masked_key_id(std::string_view access_key_id, std::string_view normalised_name);

// The key connection of the account engine: the masked key id, "N/A" figures and the packed credential;
// the check reads it back and asks ListBuckets.
Result<KeyAccount> read_key_form(const KeyForm& form);
Result<std::string> check_key(std::string_view credential);

}  // namespace qd::services::s3
