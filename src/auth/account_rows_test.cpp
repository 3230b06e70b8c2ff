// What the account engine calls in each row of the service table agrees with the row's capabilities: a
// row that claims a connection, a sign-in or a listing it does not offer would fail only when a user asks.
#include <gtest/gtest.h>

#include "services/table.h"

namespace qd::auth {
namespace {

using services::ConnectKind;

TEST(AccountRows, EachRowOffersWhatItsCapabilitiesClaim) {
  for (const auto& row : services::service_table()) {
    const auto& caps = row.caps;
    const auto& account = row.account;
    SCOPED_TRACE(std::string(caps.folder));
    const bool keyed = caps.connect == ConnectKind::access_key || caps.connect == ConnectKind::key_form;
    EXPECT_EQ(static_cast<bool>(account.read_key_form), keyed);
    EXPECT_EQ(static_cast<bool>(account.check_key), keyed);
    EXPECT_EQ(static_cast<bool>(account.login), caps.connect == ConnectKind::mega_login);
    EXPECT_EQ(static_cast<bool>(account.figures), caps.connect == ConnectKind::oauth);
    EXPECT_EQ(account.oauth.has_value(), caps.connect == ConnectKind::oauth);
    EXPECT_EQ(static_cast<bool>(account.browse), caps.browse);
    if (account.oauth) {
      EXPECT_FALSE(account.oauth->client_id_setting.empty());
      EXPECT_TRUE(account.oauth->authorization_url.starts_with("https://"));
      EXPECT_TRUE(account.oauth->token_url.starts_with("https://"));
      // A region mark comes with the marked region's own endpoint.
      EXPECT_EQ(account.oauth->region_mark.empty(), account.oauth->marked_token_url.empty());
    }
  }
}

}  // namespace
}  // namespace qd::auth
