#include "services/ftp/delete.h"

#include "services/server_delete.h"
#include "services/ftp/session.h"

namespace qd::services::ftp {

qd::Result<void> delete_ftp_item_blocking(std::string_view host, std::uint16_t port, std::string_view user,
                                          std::string_view password, std::string_view path,
                                          qd::net::Timeouts timeouts) {
  if (path.empty()) return fail("Invalid FTP item ID: the path is empty");
  if (path.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return fail("Invalid FTP item ID: the path contains a line break or a NUL character");
  auto session = open_ftp_session(host, port, user, password, timeouts);
  if (!session) return std::unexpected(session.error());
  return session->remove(path);
}

Result<void> delete_item(std::string_view access_token, std::string_view path, const DeletePass&) {
  return delete_on_server(delete_ftp_item_blocking, 21, "Invalid FTP credentials", access_token, path);
}

}  // namespace qd::services::ftp
