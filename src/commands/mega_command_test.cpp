// The MEGA connection's command against the fake MEGA service (tests/fakes/mega): it reads its arguments
// and answers once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/connect_login.h"
#include "commands/bodies.h"
#include "commands/wrappers.h"
#include "platform/mega/fake_mega_test_support.h"
#include "platform/protect/sealing_sandbox.h"
#include "platform/shell/testing/call_recorder.h"
#include "test_support.h"

namespace qd::commands {
namespace {

using nlohmann::json;
using qd::mega::testing::FakeMegaService;
using qd::test_support::contains_no_secret;

struct Account {
  std::string email;
  std::string password;
};
const Account kColon{"colon@example.test", "pa::ss::word"};

class MegaCommand : public protect::testing::SealingSandbox {
 protected:
  static void SetUpTestSuite() { fake_ = new FakeMegaService(); }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  void SetUp() override {
    SealingSandbox::SetUp();
    Bodies bodies;
    bodies.connect_mega_provider = auth::connect_login;
    install_bodies(std::move(bodies));
  }
  void TearDown() override { install_bodies({}); }

  static inline FakeMegaService* fake_ = nullptr;
};

TEST_F(MegaCommand, ConnectCommandReadsItsArgumentsAndAnswersOnce) {
  shell::testing::CallRecorder recorder;
  connect_mega_provider_task(recorder.call(
      "connect_mega_provider",
      json{{"provider", "Mega"}, {"email", kColon.email}, {"password", kColon.password}}.dump()));
  const auto answer = recorder.wait_answer();
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->body : "no answer");
  const auto reply = json::parse(answer->body);
  EXPECT_EQ(reply.at("email"), kColon.email);
  EXPECT_TRUE(reply.at("refreshToken").is_null());
  EXPECT_TRUE(contains_no_secret(answer->body, {kColon.password}));

  shell::testing::CallRecorder missing;
  connect_mega_provider_task(missing.call("connect_mega_provider", json{{"provider", "Mega"}, {"email", 5}}.dump()));
  const auto refused = missing.wait_answer();
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_TRUE(refused->body.starts_with("invalid args `email` for command `connect_mega_provider`")) << refused->body;
}

}  // namespace
}  // namespace qd::commands
