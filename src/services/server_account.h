#pragma once
// The credential of an FTP or SFTP connection: user, password and the host text as the user typed it,
// packed as "{user}:::{password}:::{host text}". Read by those two service folders only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qd::services {

struct ServerAccount {
  std::string user;
  std::string password;
  std::string host_text;  // "host", "host:port", with or without "ftp://" / "sftp://"
  bool operator==(const ServerAccount&) const = default;
};

// nullopt when the text does not split into the three parts.
std::optional<ServerAccount> read_server_account(std::string_view access_token);
std::string pack_server_account(std::string_view user, std::string_view password, std::string_view host_text);

// Host and port from an FTP/SFTP host text: trimmed, one "ftp://" or "sftp://" cut off, then a port after
// the last ":" when it is a decimal port number ("+" allowed, 0 to 65535); else the whole text and the
// default port.
struct HostPort {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const HostPort&) const = default;
};
HostPort parse_host_port(std::string_view host_text, std::uint16_t default_port);

}  // namespace qd::services
