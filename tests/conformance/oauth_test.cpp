// Account figures and token refresh for every service that signs in through the browser, against the
// HTTPS fake of the services (tests/fakes/oauth) under the services' real host names, with the account its
// conformance descriptor names there. Other services are skipped by the capability table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "auth/account_quota.h"
#include "oauth_fake.h"
#include "auth/token_refresh.h"
#include "logger/activity_log.h"
#include "service_descriptor.h"
#include "service_peers.h"
#include "platform/http/http.h"
#include "services/capabilities.h"
#include "test_support.h"

namespace qd::conformance {
namespace {

using services::capabilities;
using services::ConnectKind;
using services::Service;
using test_support::contains_no_secret;

class OAuthConformance : public ::testing::TestWithParam<Service> {
 protected:
  void SetUp() override {
#ifndef QD_TEST_SEAMS
    GTEST_SKIP() << "the conformance suite needs a test build (-DQD_TEST_SEAMS=ON)";
#else
    if (capabilities(GetParam()).connect != ConnectKind::oauth) {
      GTEST_SKIP() << "connects with a key or a password, not by browser sign-in";
    }
    store_ = descriptor(GetParam()).fake;
    // A browser sign-in service without an account on the fake would pass by never running.
    ASSERT_FALSE(store_.account_email.empty())
        << "its conformance descriptor names no account on the HTTPS fake";
    provider_ = std::string(capabilities(GetParam()).names.front());
    fake_ = &shared_oauth_fake();
    http::testing::reset();
    fake_->install_seams();
    http::testing::set_loopback_only(true);
    fake_->reset();
    auth::testing::configure_clients("conformance-client", std::nullopt, config_home_.path());
    logged_ = logger::get_logs().size();
#endif
  }
  void TearDown() override {
    if (!fake_) return;
    // Neither the log nor anything else the case saw may carry a token.
    const auto logs = logger::get_logs();
    for (std::size_t i = logged_; i < logs.size(); ++i) {
      EXPECT_TRUE(contains_no_secret(logs[i].action + logs[i].details, secrets_)) << "log entry " << i;
    }
  }

  // An access and refresh token of a fresh sign-in in the account's region, marked as its record stores it.
  StorageData signed_in(std::optional<std::uint64_t> expires_at) {
    const auto tokens = fake_->issue(store_.name, store_.region);
    StorageData record;
    record.access_token = std::string(store_.token_prefix) + tokens["access_token"].get<std::string>();
    record.refresh_token = tokens["refresh_token"].get<std::string>();
    record.expires_at = expires_at;
    secrets_.push_back(tokens["access_token"]);
    secrets_.push_back(tokens["refresh_token"]);
    return record;
  }
  static std::uint64_t now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  }
  Result<StorageData> figures(const StorageData& record) {
    return auth::fetch_account_quota(provider_, record.access_token, record.refresh_token, record.expires_at);
  }

  auth::testing::OAuthFake* fake_ = nullptr;
  FakeStore store_;
  std::string provider_;
  std::vector<std::string> secrets_;
  std::size_t logged_ = 0;
  test_support::TempDir config_home_;
};

TEST_P(OAuthConformance, FiguresShowTheSignedInAccount) {
  const StorageData record = signed_in(now() + 3600);
  auto shown = figures(record);
  ASSERT_TRUE(shown) << shown.error().text;
  EXPECT_EQ(shown->email, store_.account_email);
  EXPECT_NE(shown->total, "N/A");
  EXPECT_FALSE(shown->user_id.empty());
  EXPECT_EQ(shown->access_token, record.access_token);
  EXPECT_EQ(shown->refresh_token, record.refresh_token);
  for (const std::string* text : {&shown->email, &shown->user_id, &shown->used, &shown->total}) {
    EXPECT_TRUE(contains_no_secret(*text, secrets_));
  }
}

TEST_P(OAuthConformance, FiguresOfARefusedTokenFailWithoutTheToken) {
  StorageData record;
  record.access_token = "revoked-" + std::string(store_.name) + "-token-7f3a";
  secrets_.push_back(record.access_token);
  auto shown = figures(record);
  if (GetParam() == Service::box) {
    // Box shows that it has no figures rather than inventing them.
    ASSERT_TRUE(shown) << shown.error().text;
    EXPECT_EQ(shown->total, "N/A");
    return;
  }
  ASSERT_FALSE(shown) << "a token the service never issued was accepted";
  EXPECT_TRUE(contains_no_secret(shown.error().text, secrets_)) << "error text";
}

TEST_P(OAuthConformance, ADueTokenIsRenewedAndTheNewOneWorks) {
  const StorageData due = signed_in(now() + 60);
  auto renewed = auth::refresh_oauth_token(due, provider_);
  ASSERT_TRUE(renewed) << renewed.error().text;
  EXPECT_NE(renewed->access_token, due.access_token);
  EXPECT_GT(renewed->expires_at.value_or(0), now() + 3000);
  // The renewed token keeps the record's region mark and gains none (a mark ends in ":::").
  EXPECT_TRUE(renewed->access_token.starts_with(store_.token_prefix));
  EXPECT_EQ(renewed->access_token.find(":::", store_.token_prefix.size()), std::string::npos);
  secrets_.push_back(renewed->access_token);
  auto shown = figures(*renewed);
  ASSERT_TRUE(shown) << shown.error().text;
  EXPECT_EQ(shown->email, store_.account_email);
}

TEST_P(OAuthConformance, ATokenNotYetDueIsLeftAloneWithoutARequest) {
  const StorageData fresh = signed_in(now() + 3600);
  auto kept = auth::refresh_oauth_token(fresh, provider_);
  ASSERT_TRUE(kept) << kept.error().text;
  EXPECT_EQ(*kept, fresh);
  EXPECT_TRUE(fake_->requests().empty());
}

TEST_P(OAuthConformance, ARefusedRefreshLeavesTheRecordAsItWas) {
  StorageData due = signed_in(now() - 10);
  due.refresh_token = "revoked-refresh-" + std::string(store_.name);
  secrets_.push_back(*due.refresh_token);
  auto kept = auth::refresh_oauth_token(due, provider_);
  ASSERT_TRUE(kept) << kept.error().text;
  EXPECT_EQ(*kept, due);
  EXPECT_EQ(fake_->requests().size(), 1u);  // the request went out and was refused
}

INSTANTIATE_TEST_SUITE_P(Services, OAuthConformance, ::testing::ValuesIn(all_services()), service_name);

}  // namespace
}  // namespace qd::conformance
