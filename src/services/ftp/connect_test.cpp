#include "services/ftp/connect.h"
#include "services/ftp/operations.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace qd::services::ftp {
namespace {

using test_support::env;

struct Peer {
  std::string host, user, password;
  std::uint16_t port;
};

std::optional<Peer> ftp_peer() {
  auto host = env("QD_PEER_FTP_HOST"), port = env("QD_PEER_FTP_PORT"), user = env("QD_PEER_FTP_USER"),
       pass = env("QD_PEER_FTP_PASS");
  if (!host || !port || !user || !pass) return std::nullopt;
  return Peer{*host, *user, *pass, static_cast<std::uint16_t>(std::stoi(*port))};
}

#define REQUIRE_FTP_PEER(p) \
  auto p = ftp_peer();      \
  if (!p) GTEST_SKIP() << "QD_PEER_FTP_* not set (start the peers with scripts/peers/start-all)"

TEST(FtpCheckLogin, RightPasswordLogsIn) {
  REQUIRE_FTP_PEER(peer);
  auto ok = check_login(peer->host, peer->port, peer->user, peer->password);
  EXPECT_TRUE(ok.has_value()) << ok.error().text;
}

// The key connection's credential keeps the host text as typed; the check finds host and port in it.
TEST(FtpKeyConnection, TheCheckLogsInAtTheHostAndPortOfTheHostText) {
  REQUIRE_FTP_PEER(peer);
  const auto& role = operations().account;
  const std::string host_text = " ftp://" + peer->host + ":" + std::to_string(peer->port) + " ";
  auto account = role.read_key_form({peer->user, peer->password, host_text, "ftp"});
  ASSERT_TRUE(account);
  EXPECT_EQ(account->email, peer->user + "@ftp");
  auto kept = role.check_key(account->credential);
  ASSERT_TRUE(kept) << kept.error().text;
  EXPECT_EQ(*kept, account->credential);
}

// The server answers a refused log-in only after a delay of seconds: one case per test, so they overlap.
class FtpCheckLoginRefused : public ::testing::TestWithParam<bool> {};

TEST_P(FtpCheckLoginRefused, QuotesThe530Reply) {
  REQUIRE_FTP_PEER(peer);
  const std::string wrong = "not-" + peer->password;
  const std::string user = GetParam() ? peer->user : "nobody-here";
  auto refused = check_login(peer->host, peer->port, user, wrong);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "Invalid response: [530] Login authentication failed");
  EXPECT_EQ(refused.error().kind, ErrorKind::permanent);
  EXPECT_TRUE(test_support::contains_no_secret(refused.error().text, {wrong, peer->password}));
}

INSTANTIATE_TEST_SUITE_P(UserKnownOrNot, FtpCheckLoginRefused, ::testing::Bool(), [](const auto& param_info) {
  return param_info.param ? "WrongPassword" : "UnknownUser";
});

}  // namespace
}  // namespace qd::services::ftp
