#pragma once
// The deletion of one file on an FTP server, over a connection of its own. Blocking: the body of one
// blocking task. Nothing goes to a recycle bin; nothing is logged here.
#include <cstdint>
#include <string_view>

#include "platform/ftp/tcp.h"
#include "platform/runtime/error.h"
#include "services/delete_role.h"

namespace qd::services::ftp {

// Logs in and sends DELE with `path` unchanged (the id the listing gave, e.g. "//a.txt"; a relative path
// is taken from the log-in folder). Fails, before anything is sent, with "Invalid FTP item ID: the path is
// empty" or "Invalid FTP item ID: the path contains a line break or a NUL character"; else with
// open_ftp_session's text or, for a refused DELE, "Invalid response: [{code}] {server's text}".
qd::Result<void> delete_ftp_item_blocking(std::string_view host, std::uint16_t port, std::string_view user,
                                          std::string_view password, std::string_view path,
                                          qd::net::Timeouts timeouts = {});

// The role's deletion: the credential "{user}:::{password}:::{host text}" read first
// ("Invalid FTP credentials"), then delete_ftp_item_blocking on a blocking task of its own, the port
// from the host text, else 21.
Result<void> delete_item(std::string_view access_token, std::string_view path, const DeletePass& pass);

}  // namespace qd::services::ftp
