#include "auth/token_reply.h"

#include <gtest/gtest.h>

#include <limits>

namespace qd::auth {
namespace {

TEST(TokenReply, ExpiryIsNowPlusTheLifetimeAndNeverWraps) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    nlohmann::json reply;
    std::uint64_t expires_at;
  };
  const Case cases[] = {
      {{{"access_token", "at"}, {"expires_in", 3600}}, 1'000'000 + 3600},
      {{{"access_token", "at"}}, 1'000'000 + 7200},  // the service's default lifetime
      {{{"access_token", "at"}, {"expires_in", kMax}}, kMax},
      {{{"access_token", "at"}, {"expires_in", kMax - 1'000'000}}, kMax},
  };
  for (const auto& c : cases) {
    auto tokens = read_token_reply(c.reply, 7200, 1'000'000);
    ASSERT_TRUE(tokens) << c.reply.dump();
    EXPECT_EQ(tokens->expires_at, c.expires_at) << c.reply.dump();
  }
}

}  // namespace
}  // namespace qd::auth
