/*
 * Checks that a packed server credential reads back into its three parts and runs a table of host
 * texts through parse_host_port.
 */
#include "services/server_account.h"

#include <gtest/gtest.h>

namespace qd::services {
namespace {

TEST(ServerAccount, ThePackedTextSplitsAtTheFirstAndLastSeparator) {
  // The password "p:::w" holds the separator and still comes back whole, while "u:::h" has only
  // two parts and gives nullopt.
  EXPECT_EQ(read_server_account(pack_server_account("u", "p:::w", "h:21")), (ServerAccount{"u", "p:::w", "h:21"}));
  EXPECT_EQ(read_server_account("u:::h"), std::nullopt);
}

// The table covers trimming, a "+" sign, leading zeros, 0 to 65535, a bracketed IPv6 host, an
// uppercase scheme left in place, and a bare scheme giving an empty host.
TEST(ServerAccount, HostAndPortTable) {
  struct Case {
    std::string_view text;
    std::uint16_t default_port;
    HostPort want;
  } cases[] = {
      {"ftp://H:2121", 21, {"H", 2121}},
      {"H:abc", 21, {"H:abc", 21}},
      {"sftp://H", 21, {"H", 21}},
      {"H", 22, {"H", 22}},
      {"H:+2222", 22, {"H", 2222}},
      {"[::1]:21", 21, {"[::1]", 21}},
      {"H:70000", 21, {"H:70000", 21}},
      {"  ftp.example.org:0021 \t", 21, {"ftp.example.org", 21}},
      {"H:", 21, {"H:", 21}},
      {"H:+", 21, {"H:+", 21}},
      {"H:65535", 22, {"H", 65535}},
      {"FTP://H:21", 21, {"FTP://H", 21}},  // the scheme test is case-sensitive
      {"ftp://", 21, {"", 21}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_host_port(c.text, c.default_port), c.want) << c.text;
}

}  // namespace
}  // namespace qd::services
