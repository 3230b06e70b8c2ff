// The device-code sign-in's commands against the HTTPS fake: each task reads its arguments and answers once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/device_flow.h"
#include "oauth_fake.h"
#include "commands/bodies.h"
#include "commands/wrappers.h"

namespace qd::commands {
namespace {

using nlohmann::json;

class DeviceFlowCommands : public auth::testing::OnOAuthFake {
 protected:
  void SetUp() override {
    OnOAuthFake::SetUp();
    auth::testing::configure_clients("device-client", std::nullopt, home_.path());
    Bodies bodies;
    bodies.init_oauth_flow = [](std::string provider) { return auth::request_device_code(provider); };
    bodies.poll_and_fetch_quota = [](std::string provider, std::string device_code) {
      return auth::poll_device_token(provider, device_code);
    };
    install_bodies(std::move(bodies));
  }
  void TearDown() override {
    install_bodies({});
    OnOAuthFake::TearDown();
  }
};

TEST_F(DeviceFlowCommands, TheCommandTasksReadTheirArgumentsAndAnswerOnce) {
  struct Answer {
    bool ok = false;
    std::string body;
  };
  auto call = [](std::string name, std::string payload, auto task) {
    auto answer = std::make_shared<Answer>();
    shell::PageCall c;
    c.name = name;
    c.payload = std::move(payload);
    c.reply = std::make_shared<shell::Reply>([answer](bool ok, std::string body) { *answer = {ok, std::move(body)}; });
    task(std::move(c));
    return *answer;
  };
  const Answer init = call("init_oauth_flow", R"({"provider":"OneDrive"})", init_oauth_flow_task);
  ASSERT_TRUE(init.ok) << init.body;
  const json reply = json::parse(init.body);
  EXPECT_EQ(reply.begin().key(), "device_code");
  const Answer missing = call("poll_and_fetch_quota", R"({"provider":"OneDrive"})", poll_and_fetch_quota_task);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.body,
            "invalid args `deviceCode` for command `poll_and_fetch_quota`: command poll_and_fetch_quota missing "
            "required key deviceCode");
  const Answer polled = call("poll_and_fetch_quota",
                             json{{"provider", "OneDrive"}, {"deviceCode", reply["device_code"]}}.dump(), poll_and_fetch_quota_task);
  ASSERT_TRUE(polled.ok) << polled.body;
  EXPECT_EQ(json::parse(polled.body)["email"], "one.user@example.com");
}

}  // namespace
}  // namespace qd::commands
