#pragma once
// The deletion of one file on an SFTP server, over a session of its own. Blocking: the body of one
// blocking task. Nothing goes to a recycle bin; nothing is logged here.
#include <cstdint>
#include <string_view>

#include "platform/ftp/tcp.h"
#include "platform/runtime/error.h"
#include "services/delete_role.h"

namespace qd::services::sftp {

// Opens a session (host key checked against the known-hosts file before the password is sent; a server
// seen for the first time is stored), starts SFTP and removes the file `path` unchanged (the listing's id;
// "./a.txt" is taken from the log-in folder). Fails, before anything is sent, with "Invalid SFTP item ID:
// the path is empty" or "Invalid SFTP item ID: the path contains a NUL character"; else with the system's
// text of a TCP failure, the key-changed text, or "[Session(n)] ..." / "[SFTP(n)] ..." (a file that is
// already gone: "[SFTP(2)] No such file", kind not_found).
qd::Result<void> delete_sftp_item_blocking(std::string_view host, std::uint16_t port, std::string_view user,
                                           std::string_view password, std::string_view path,
                                           qd::net::Timeouts timeouts = {});

// The role's deletion: the credential "{user}:::{password}:::{host text}" read first
// ("Invalid SFTP credentials"), then delete_sftp_item_blocking on a blocking task of its own, the port
// from the host text, else 22.
Result<void> delete_item(std::string_view access_token, std::string_view path, const DeletePass& pass);

}  // namespace qd::services::sftp
