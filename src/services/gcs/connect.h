#pragma once
// The connection check of Google Cloud Storage: the pasted key must be a service-account key. No request is
// made; browsing, scan and deletion of this service are not offered yet.
#include <string_view>

#include "platform/runtime/error.h"
#include "services/account_role.h"

namespace qd::services::gcs {

// Succeeds when key_json is a JSON object whose "type" is "service_account" and whose "client_email" and
// "private_key" are non-empty texts. The error text never repeats any part of the key.
qd::Result<void> check_service_account_key(std::string_view key_json);

// The key connection: "service_account@gcs", "N/A" figures, the credential "json:::{key}".
Result<KeyAccount> read_key_form(const KeyForm& form);
Result<std::string> check_key(std::string_view credential);

}  // namespace qd::services::gcs
