// The device-code sign-in against the HTTPS fake, with the waits between polls recorded instead of slept.
#include "auth/device_flow.h"

#include <gtest/gtest.h>

#include "records/credentials.h"
#include "oauth_fake.h"
#include "logger/activity_log.h"

namespace qd::auth {
namespace {

using nlohmann::json;
using testing::OnOAuthFake;

class DeviceFlow : public OnOAuthFake {
 protected:
  void SetUp() override {
    OnOAuthFake::SetUp();
    testing::configure_clients("device-client", std::nullopt, home_.path());
    options_.sleep = [this](std::chrono::seconds s) { waits_.push_back(s.count()); };
  }
  std::string device_code(std::string_view provider) {
    auto response = request_device_code(provider);
    EXPECT_TRUE(response) << response.error().text;
    return response ? response->device_code : "";
  }
  // Answers the next n polls of OneDrive's token endpoint with this OAuth error.
  void pending(int n, std::string_view error = "authorization_pending") {
    json replies = json::array();
    for (int i = 0; i < n; ++i) replies.push_back({{"status", 400}, {"json", {{"error", error}}}});
    fake().script("login.microsoftonline.com", "/common/oauth2/v2.0/token", replies);
  }
  std::size_t polls() { return fake().requests("login.microsoftonline.com", "/common/oauth2/v2.0/token").size(); }

  DeviceFlowOptions options_;
  std::vector<long> waits_;
};

TEST_F(DeviceFlow, OneDriveAsksForACodeThenPollsUntilApproved) {
  const std::size_t from = logger::get_logs().size();
  auto response = request_device_code("OneDrive");
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->user_code, "QDNM-4711");
  EXPECT_EQ(response->interval, 5u);
  const auto logs = logger::get_logs();
  ASSERT_GT(logs.size(), from);
  EXPECT_EQ(logs[from].action, "OAuth Init");
  EXPECT_EQ(logs[from].details, "Initializing OAuth for OneDrive");
  EXPECT_EQ(fake().requests("login.microsoftonline.com", "/common/oauth2/v2.0/devicecode").at(0)["body"],
            "client_id=device-client&scope=files.readwrite+offline_access+User.Read");

  pending(2);
  auto record = poll_device_token("OneDrive", response->device_code, options_);
  ASSERT_TRUE(record) << record.error().text;
  EXPECT_EQ(waits_, (std::vector<long>{5, 5}));
  EXPECT_TRUE(record->access_token.starts_with(records::kSealedPrefix));
  EXPECT_EQ(records::open_record_credentials(*record)->email, "one.user@example.com");
  EXPECT_EQ(fake().requests("login.microsoftonline.com", "/common/oauth2/v2.0/token").at(0)["body"],
            "client_id=device-client&device_code=" + response->device_code +
                "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
}

TEST_F(DeviceFlow, SlowDownStretchesEveryLaterWait) {
  json replies = json::array();
  for (std::string_view e : {"authorization_pending", "slow_down", "slow_down", "authorization_pending"}) {
    replies.push_back({{"status", 400}, {"json", {{"error", e}}}});
  }
  fake().script("login.microsoftonline.com", "/common/oauth2/v2.0/token", replies);
  auto record = poll_device_token("OneDrive", device_code("OneDrive"), options_);
  ASSERT_TRUE(record) << record.error().text;
  EXPECT_EQ(waits_, (std::vector<long>{5, 10, 15, 15}));
}

TEST_F(DeviceFlow, SixtyPendingAnswersEndWithTheTimeout) {
  pending(60);
  auto record = poll_device_token("OneDrive", device_code("OneDrive"), options_);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().text, "Authorization timed out. Please try again.");
  EXPECT_EQ(polls(), 60u);
  EXPECT_EQ(waits_.size(), 60u);
}

TEST_F(DeviceFlow, TheAnswersBodyDecidesHowThePollEnds) {
  const std::string code = device_code("OneDrive");
  const struct {
    json reply;
    std::string error;
  } cases[] = {
      {{{"status", 400}, {"body", "access_denied authorization_pending"}}, ""},  // pending is tested first
      {{{"status", 400}, {"json", {{"error", "access_denied"}}}}, "Authorization was declined by the user."},
      {{{"status", 400}, {"json", {{"error", "authorization_declined"}}}}, "Authorization was declined by the user."},
      {{{"status", 400}, {"json", {{"error", "expired_token"}}}}, "Device code expired. Please try connecting again."},
      {{{"status", 500}, {"body", "boom"}}, "OAuth polling error: boom"},
      {{{"json", {{"token_type", "Bearer"}, {"refresh_token", "rt-secret-value"}}}},
       "Unexpected token response: keys [refresh_token, token_type]"},
      {{{"body", "not json"}},
       "error decoding response body for url (https://login.microsoftonline.com/common/oauth2/v2.0/token)"},
  };
  for (const auto& c : cases) {
    fake().script("login.microsoftonline.com", "/common/oauth2/v2.0/token", json::array({c.reply}));
    auto record = poll_device_token("OneDrive", code, options_);
    if (c.error.empty()) {
      EXPECT_TRUE(record) << c.reply.dump();
    } else {
      ASSERT_FALSE(record) << c.reply.dump();
      EXPECT_EQ(record.error().text, c.error);
    }
  }
}

TEST_F(DeviceFlow, EachServicesDeviceRequestAndItsFailures) {
  // Box and pCloud have no device endpoint: the empty address cannot be requested.
  EXPECT_EQ(request_device_code("Box").error().text, "builder error");
  EXPECT_EQ(request_device_code("pCloud").error().text, "builder error");
  // Dropbox's entry names its token endpoint, which refuses a request without a grant.
  EXPECT_EQ(request_device_code("Dropbox").error().text,
            "Device Auth Error: {\"error\":\"invalid_request\",\"error_description\":\"No grant_type\"}");
  EXPECT_EQ(fake().requests("api.dropboxapi.com", "/oauth2/token").at(0)["body"], "client_id=device-client&scope=");
  // Google names the address verification_url, which the reply record does not read.
  EXPECT_EQ(request_device_code("Google Drive").error().text,
            "error decoding response body for url (https://oauth2.googleapis.com/device/code)");
  EXPECT_EQ(fake().requests("oauth2.googleapis.com", "/device/code").at(0)["form"]["scope"],
            "https://www.googleapis.com/auth/drive https://www.googleapis.com/auth/userinfo.email");

  EXPECT_EQ(request_device_code("Amazon S3").error().text,
            "Provider 'Amazon S3' OAuth configuration not found in backend.");
  EXPECT_EQ(poll_device_token("Mega", "x", options_).error().text,
            "Provider 'Mega' OAuth configuration not found in backend.");
  ::unsetenv("VITE_BOX_CLIENT_ID");
  EXPECT_EQ(request_device_code("Box").error().text, "MISSING_CLIENT_ID:VITE_BOX_CLIENT_ID");
  EXPECT_EQ(poll_device_token("Box", "x", options_).error().text, "MISSING_CLIENT_ID:VITE_BOX_CLIENT_ID");
}

}  // namespace
}  // namespace qd::auth
