#pragma once
// The FTP connection check: the entered credentials must log in; nothing else is asked of the server.
#include <cstdint>
#include <string_view>

#include "platform/runtime/error.h"
#include "services/account_role.h"

namespace qd::services::ftp {

// Connects to host:port (greeting 220), logs in with USER and PASS and closes the connection. Fails with
// the FTP client's error text, for example "Invalid response: [530] Login authentication failed" for a
// wrong password, or "Connection error: ..." (the system's text, or a time-out after 15 s to connect or
// 30 s without a reply). Blocking: run it on the blocking pool.
qd::Result<void> check_login(std::string_view host, std::uint16_t port, std::string_view user,
                             std::string_view password);

// The key connection: "{user}@ftp", "N/A" figures, the credential of user, password and the host text as
// typed (services/server_account.h); the check logs in at its host and port (21 by default).
Result<KeyAccount> read_key_form(const KeyForm& form);
Result<std::string> check_key(std::string_view credential);

}  // namespace qd::services::ftp
