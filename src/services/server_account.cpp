#include "services/server_account.h"

#include <charconv>

#include "records/credentials.h"
#include "records/text_utils.h"

namespace qd::services {
namespace {

// One optional leading "+", then digits only; the loop rejects "-", spaces and an empty text
// before from_chars runs. An overflow or a value above 65535 also gives nullopt, and leading zeros
// are fine: "0021" gives 21.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<ServerAccount> read_server_account(std::string_view access_token) {
  auto packed = records::read_packed_credential(access_token);
  if (!packed) return std::nullopt;
  return ServerAccount{std::move(packed->first), std::move(packed->middle), std::move(packed->last)};
}

std::string pack_server_account(std::string_view user, std::string_view password, std::string_view host_text) {
  return records::pack_credential(user, password, host_text);
}

HostPort parse_host_port(std::string_view host_text, std::uint16_t default_port) {
  std::string_view rest = records::trim_white_space(host_text);
  if (rest.size() >= 6 && rest.starts_with("ftp://")) {
    rest.remove_prefix(6);
  } else if (rest.size() >= 7 && rest.starts_with("sftp://")) {
    rest.remove_prefix(7);
  }
  // The last ":" is used so that "[::1]:21" splits into "[::1]" and 21; for "H:abc" or "H:"
  // parse_port fails and the whole text stays the host.
  const std::size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos) {
    if (auto port = parse_port(rest.substr(colon + 1))) return HostPort{std::string(rest.substr(0, colon)), *port};
  }
  return HostPort{std::string(rest), default_port};
}

}  // namespace qd::services
