#include "services/sftp/delete.h"

#include "services/server_delete.h"
#include "services/sftp/session.h"

namespace qd::services::sftp {

qd::Result<void> delete_sftp_item_blocking(std::string_view host, std::uint16_t port, std::string_view user,
                                           std::string_view password, std::string_view path,
                                           qd::net::Timeouts timeouts) {
  if (path.empty()) return fail("Invalid SFTP item ID: the path is empty");
  // The server reads paths as C strings: a NUL would cut the path short and name another file.
  if (path.find('\0') != std::string_view::npos)
    return fail("Invalid SFTP item ID: the path contains a NUL character");
  auto connection = open_sftp_files(host, port, user, password, timeouts);
  if (!connection) return std::unexpected(connection.error());
  return connection->sftp.remove(path);
}

Result<void> delete_item(std::string_view access_token, std::string_view path, const DeletePass&) {
  return delete_on_server(delete_sftp_item_blocking, 22, "Invalid SFTP credentials", access_token, path);
}

}  // namespace qd::services::sftp
