/*
 * Checks that read_token_reply's expiry is now plus the reply's lifetime or the default one, and
 * that it saturates at the largest uint64 instead of wrapping.
 */
#include "auth/token_reply.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace qd::auth {
namespace {

TEST(TokenReply, ExpiryIsNowPlusTheLifetimeAndNeverWraps) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::string reply;  // as the service sends it
    std::uint64_t expires_at;
  };
  // The last case's lifetime is max − 999,999; with now at 1,000,000 the sum is max + 1, which
  // would wrap to 0 without saturation.
  const Case cases[] = {
      {R"({"access_token":"at","expires_in":3600})", 1'000'000 + 3600},
      {R"({"access_token":"at"})", 1'000'000 + 7200},  // the service's default lifetime
      {R"({"access_token":"at","expires_in":18446744073709551615})", kMax},
      {R"({"access_token":"at","expires_in":18446744073708551616})", kMax},  // just past the end
  };
  for (const auto& c : cases) {
    auto tokens = read_token_reply(nlohmann::json::parse(c.reply), 7200, 1'000'000);
    ASSERT_TRUE(tokens) << c.reply;
    EXPECT_EQ(tokens->expires_at, c.expires_at) << c.reply;
  }
}

}  // namespace
}  // namespace qd::auth
