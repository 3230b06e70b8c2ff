// Token refresh against the HTTPS fake, on a manual clock: wall time decides when a token is due, and a
// helper moves steady time on whenever the request throttle sleeps.
#include "auth/token_refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "oauth_fake.h"
#include "platform/runtime/clock.h"

namespace qd::auth {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::OnOAuthFake;

// The wall time, in Unix seconds, that every refresh in these tests runs at; each expiry below is
// written relative to it.
constexpr std::uint64_t kNow = 1'700'000'000;

// Each test gets the OAuth fake, a client configured as "refresh-client" and the process clock
// replaced by clock_; the form bodies checked below carry that client id.
class TokenRefresh : public OnOAuthFake {
 protected:
  void SetUp() override {
    OnOAuthFake::SetUp();
    testing::configure_clients("refresh-client", std::nullopt, home_.path());
  }
  // The record of a sign-in that the fake issued, expiring at `expires_at`.
  StorageData issued(std::string_view service, std::optional<std::uint64_t> expires_at, std::string_view region = "us") {
    // The fake issues the tokens itself, so a later refresh sends a refresh token that the fake
    // handed out.
    const json tokens = fake().issue(service, region);
    StorageData record;
    record.email = "someone@example.com";
    record.access_token = tokens["access_token"];
    // The "EU:::" prefix marks an EU account; the table test expects the renewed token to keep it
    // and pCloud EU renewals to reach eapi.pcloud.com.
    if (region == "eu") record.access_token = "EU:::" + record.access_token;
    record.refresh_token = tokens["refresh_token"].get<std::string>();
    record.expires_at = expires_at;
    return record;
  }
  Result<StorageData> refresh(StorageData record, std::string_view provider) {
    // The wall time is pinned before every call, so whether a record is due is always judged
    // against kNow.
    clock_.set_wall(runtime::WallTime{std::chrono::seconds{kNow}});
    return refresh_oauth_token(std::move(record), provider);
  }
  std::size_t token_requests() {
    // Only requests whose form says grant_type=refresh_token count, so other requests the fake
    // recorded are ignored.
    std::size_t n = 0;
    for (const auto& r : fake().requests()) {
      if (r["form"].is_object() && r["form"].value("grant_type", "") == "refresh_token") ++n;
    }
    return n;
  }

  // Members are built in order and destroyed in reverse: the jthread stops and joins first, then
  // scoped_ ends, and the manual clock goes last.
  runtime::ManualClock clock_;
  runtime::ScopedClock scoped_{clock_};
  // The throttle sleeps on the manual clock: move it on for every sleeper.
  std::jthread advance_{[this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      // Each pass waits at most 20 ms for a sleeper, so the stop request at destruction is seen
      // soon; a sleeper found moves the clock on 200 ms.
      if (clock_.wait_for_sleepers(1, 20ms)) clock_.advance(200ms);
    }
  }};
};

// The due window is 300 s: kNow + 301 is 301 s away and kept without a request; kNow + 300 is
// exactly 300 s away and renewed, as is an expiry 5000 s past.
TEST_F(TokenRefresh, DueAtNowPlus300NotAtNowPlus301) {
  const StorageData later = issued("google", kNow + 301);
  auto kept = refresh(later, "Google Drive");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, later);
  EXPECT_EQ(token_requests(), 0u);

  for (std::uint64_t expires_at : {kNow + 300, kNow - 5000}) {
    const StorageData due = issued("google", expires_at);
    auto renewed = refresh(due, "Google Drive");
    ASSERT_TRUE(renewed) << renewed.error().text;
    EXPECT_NE(renewed->access_token, due.access_token);
    EXPECT_EQ(renewed->refresh_token, due.refresh_token);  // Google's reply brings none: the old one stays
    EXPECT_EQ(renewed->expires_at, kNow + 3599);  // the lifetime Google gives: 3599 s
    EXPECT_EQ(renewed->email, due.email);
  }
  // One request per due record, none for the one at kNow + 301.
  EXPECT_EQ(token_requests(), 2u);
}

TEST_F(TokenRefresh, EveryOAuthServiceRenewsAtItsTokenEndpoint) {
  const struct {
    std::string_view provider, service, region, host, path;
  } cases[] = {
      {"Google Drive", "google", "us", "oauth2.googleapis.com", "/token"},
      {"OneDrive", "onedrive", "us", "login.microsoftonline.com", "/common/oauth2/v2.0/token"},
      {"Dropbox", "dropbox", "us", "api.dropboxapi.com", "/oauth2/token"},
      {"Box", "box", "us", "api.box.com", "/oauth2/token"},
      {"pCloud", "pcloud", "us", "api.pcloud.com", "/oauth2_token"},
      {"pCloud", "pcloud", "eu", "eapi.pcloud.com", "/oauth2_token"},
  };
  for (const auto& c : cases) {
    // Clearing the fake makes requests(host, path) count this case's request alone.
    fake().reset();
    // Ten seconds from expiry is inside the 300 s window, so every case is due.
    const StorageData due = issued(c.service, kNow + 10, c.region);
    auto renewed = refresh(due, c.provider);
    ASSERT_TRUE(renewed) << c.provider << ": " << renewed.error().text;
    const auto sent = fake().requests(c.host, c.path);
    ASSERT_EQ(sent.size(), 1u) << c.provider << " " << c.region;
    // The body is compared as exact text, field order included.
    EXPECT_EQ(sent[0]["body"], "client_id=refresh-client&grant_type=refresh_token&refresh_token=" + *due.refresh_token);
    EXPECT_NE(renewed->access_token, due.access_token);
    EXPECT_EQ(renewed->access_token.starts_with("EU:::"), c.region == "eu") << renewed->access_token;
    // Box turns its refresh token over; the new one replaces the old.
    EXPECT_EQ(renewed->refresh_token != due.refresh_token, c.service == "box") << c.provider;
  }
}

TEST_F(TokenRefresh, RecordsWithoutADueRefreshComeBackUnchanged) {
  // Three ways to be not due: no expiry, an expired record without a refresh token, and a provider
  // with no OAuth refresh; each comes back equal and nothing is sent.
  StorageData no_expiry = issued("box", std::nullopt);
  EXPECT_EQ(*refresh(no_expiry, "Box"), no_expiry);
  StorageData no_refresh = issued("box", kNow - 1);
  no_refresh.refresh_token.reset();
  EXPECT_EQ(*refresh(no_refresh, "Box"), no_refresh);
  const StorageData due = issued("box", kNow);
  for (std::string_view other : {"Amazon S3", "Nextcloud", "Mega"}) EXPECT_EQ(*refresh(due, other), due) << other;
  EXPECT_EQ(token_requests(), 0u);
}

TEST_F(TokenRefresh, ARefusalIsSilentAndOddRepliesKeepWhatTheyLack) {
  const StorageData due = issued("onedrive", kNow);
  const std::string_view path = "/common/oauth2/v2.0/token";
  // A refusal, a non-JSON body and a numeric "access_token" all end in success with the record
  // unchanged.
  fake().script("login.microsoftonline.com", path, json::array({{{"status", 400}, {"json", {{"error", "invalid_grant"}}}}}));
  EXPECT_EQ(*refresh(due, "OneDrive"), due);
  fake().script("login.microsoftonline.com", path, json::array({{{"body", "<html>"}}}));
  EXPECT_EQ(*refresh(due, "OneDrive"), due);
  fake().script("login.microsoftonline.com", path, json::array({{{"json", {{"access_token", 5}}}}}));
  EXPECT_EQ(*refresh(due, "OneDrive"), due);

  // No "expires_in", a negative one and a fractional one each fall back to the 3600 s default.
  for (const json& lifetime : {json(nullptr), json(-60), json(99.5)}) {
    json reply{{"access_token", "fresh"}, {"refresh_token", "new-refresh"}};
    if (!lifetime.is_null()) reply["expires_in"] = lifetime;
    fake().script("login.microsoftonline.com", path, json::array({{{"json", reply}}}));
    auto renewed = refresh(due, "OneDrive");
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->access_token, "fresh");
    EXPECT_EQ(renewed->refresh_token, "new-refresh");
    EXPECT_EQ(renewed->expires_at, kNow + 3600) << lifetime.dump();
  }
}

TEST_F(TokenRefresh, AMissingClientIdOrAFailedRequestIsTheOnlyError) {
  const StorageData due = issued("dropbox", kNow);
  ::unsetenv("VITE_DROPBOX_CLIENT_ID");
  // With the Dropbox client id taken out of the environment, the refresh fails before anything is
  // sent.
  EXPECT_EQ(refresh(due, "Dropbox").error().text, "Missing client ID");
  EXPECT_EQ(token_requests(), 0u);
  ::setenv("VITE_DROPBOX_CLIENT_ID", "refresh-client", 1);
  // After the id is restored, the scripted "drop" makes the send fail, and the error text names
  // only the URL.
  fake().script("api.dropboxapi.com", "/oauth2/token", json::array({{{"drop", true}}}));
  EXPECT_EQ(refresh(due, "Dropbox").error().text,
            "error sending request for url (https://api.dropboxapi.com/oauth2/token)");
}

// The refresh between a scan's batches is handed the scan's cancel flag: set before, nothing is sent; set
// while the service holds its answer back, the request is cut off at once instead of waiting for it.
TEST_F(TokenRefresh, ACancelSendsNothingOrCutsTheRequestOff) {
  const StorageData due = issued("dropbox", kNow);
  // This calls refresh_oauth_token_unless_cancelled directly, so the wall time is set here instead
  // of through refresh().
  clock_.set_wall(runtime::WallTime{std::chrono::seconds{kNow}});
  // A flag already set: the call fails as cancelled and no request reaches the fake.
  std::atomic<bool> cancel{true};
  auto before = refresh_oauth_token_unless_cancelled(due, "Dropbox", &cancel);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().kind, ErrorKind::cancelled);
  EXPECT_EQ(token_requests(), 0u);

  cancel = false;
  fake().script("api.dropboxapi.com", "/oauth2/token",
                json::array({{{"status", 200}, {"json", {{"access_token", "late"}}}, {"delayMs", 120000}}}));
  std::promise<Result<StorageData>> answer;
  auto answered = answer.get_future();
  std::thread refresh(
      [&] { answer.set_value(refresh_oauth_token_unless_cancelled(due, "Dropbox", &cancel)); });
  // The fake has the request and holds it (the answer comes two minutes later).
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (token_requests() == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(token_requests(), 1u);
  cancel = true;
  // Ready within 10 s while the answer is held for 120 s shows the cancel cut the request off.
  const bool ended = answered.wait_for(10s) == std::future_status::ready;
  // Joined before the assertions: a failed ASSERT returns early, and destroying a joinable
  // std::thread calls std::terminate.
  refresh.join();
  ASSERT_TRUE(ended) << "the refresh waited for the held answer";
  auto cut = answered.get();
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, ErrorKind::cancelled);
}

}  // namespace
}  // namespace qd::auth
