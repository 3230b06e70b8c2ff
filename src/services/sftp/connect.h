#pragma once
// The SFTP connection check: SSH password authentication with the entered credentials, after the
// server's host key was checked against the application's known-hosts file.
#include <cstdint>
#include <string_view>

#include "platform/runtime/error.h"
#include "services/account_role.h"

namespace qd::services::sftp {

// Connects to host:port, checks the server's host key (a server never seen before is trusted and its key
// stored once the password was accepted; a changed key is refused before the password is sent, with a text
// that names the server, the new fingerprint and the known-hosts file), authenticates with the password and
// closes the session without starting SFTP. Fails with the system's description of a TCP failure or the
// SSH error text "[Session(n)] ...". Blocking: run it on the blocking pool.
qd::Result<void> check_login(std::string_view host, std::uint16_t port, std::string_view user,
                             std::string_view password);

// The key connection: "{user}@sftp", "N/A" figures, the credential of user, password and the host text as
// typed (services/server_account.h); the check logs in at its host and port (22 by default).
Result<KeyAccount> read_key_form(const KeyForm& form);
Result<std::string> check_key(std::string_view credential);

}  // namespace qd::services::sftp
