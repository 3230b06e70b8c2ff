/*
 * Runs run_attempt_loop on scripted replies with the JumpingClock of the test support installed
 * through ScopedClock, noting clock.seconds() at each attempt so the waits between attempts read
 * as whole seconds. The last test uses a ManualClock instead and drives throttle_unless_cancelled
 * through the process-wide throttle.
 */
#include "scanner/attempt_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/runtime/clock.h"
#include "scanner/jumping_clock_test_support.h"

namespace qd::scanner {
namespace {

using namespace std::chrono_literals;
using testing::JumpingClock;

http::Response reply(long status, std::optional<std::string> retry_after = std::nullopt) {
  http::Response r;
  r.status = status;
  if (retry_after) r.headers.emplace_back("Retry-After", *retry_after);
  return r;
}

constexpr AttemptTexts kGoogle{"Failed to connect to Google API", "Google API error: HTTP "};

class AttemptLoop : public ::testing::Test {
 protected:
  // Answers from the script in order (the last answer repeats) and notes the time of every attempt.
  SendAttempt scripted(std::vector<Result<http::Response>> script) {
    return [this, script = std::move(script)]() mutable {
      attempt_times.push_back(clock.seconds());
      // attempt_times already holds this attempt, so its size minus one is this attempt's index;
      // past the script's end the last answer repeats, so a third call on a two-answer script gets
      // the second.
      const std::size_t i = std::min(attempt_times.size() - 1, script.size() - 1);
      return script[i];
    };
  }
  std::vector<double> waits() const {
    std::vector<double> out;
    for (std::size_t i = 1; i < attempt_times.size(); ++i) out.push_back(attempt_times[i] - attempt_times[i - 1]);
    return out;
  }

  JumpingClock clock;
  // Declared after clock, so it is destroyed first and the clock outlives its installation.
  runtime::ScopedClock scoped{clock};
  std::vector<double> attempt_times;
  std::atomic<bool> cancel{false};
};

TEST_F(AttemptLoop, SixServiceUnavailableRepliesWaitTwoToThirtyTwoSecondsThenFail) {
  int throttle_passes = 0;
  auto result = run_attempt_loop(scripted({reply(503)}), kGoogle, &cancel, [&] { ++throttle_passes; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Google API error: HTTP 503 Service Unavailable");
  // backoff(1) to backoff(5): six attempts, five waits.
  EXPECT_EQ(waits(), (std::vector<double>{2, 4, 8, 16, 32}));
  EXPECT_EQ(throttle_passes, 6);  // every attempt passes the throttle again
}

TEST_F(AttemptLoop, RetryAfterIsUsedWhenItIsAWholeNumber) {
  // Each case is a 429 with that header and then a 200, so exactly one wait; 2 is backoff(1), used
  // when the header is rejected: the date by its spaces, 7s by its letter, the empty one as empty.
  const std::pair<std::optional<std::string>, double> cases[] = {
      {"7", 7},
      {"+7", 7},
      {"0", 0},
      {"1000", 300},  // capped
      {"99999999999999999999", 2},  // does not fit in 64 bits
      {"Wed, 21 Oct 2015 07:28:00 GMT", 2},
      {"7s", 2},
      {"", 2},
      {std::nullopt, 2},
  };
  for (const auto& [header, wait] : cases) {
    // The fixture is shared by all cases, so the previous case's times are cleared.
    attempt_times.clear();
    auto result = run_attempt_loop(scripted({reply(429, header), reply(200)}), kGoogle, &cancel);
    ASSERT_TRUE(result) << header.value_or("(none)");
    EXPECT_EQ(waits(), std::vector<double>{wait}) << header.value_or("(none)");
  }
}

TEST_F(AttemptLoop, TransportFailuresShareTheCounterAndEndWithTheConnectionText) {
  auto down = Result<http::Response>(fail(ErrorKind::retryable, "error sending request for url (http://x/)"));
  // Attempt one fails, two gets a 500, three to six fail: all six count on one counter, and the
  // last is a transport failure.
  auto result = run_attempt_loop(scripted({down, reply(500), down}), kGoogle, &cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Failed to connect to Google API");
  EXPECT_EQ(attempt_times.size(), 6u);
}

TEST_F(AttemptLoop, RefusalsOtherThan429And5xxFailAtOnce) {
  auto result = run_attempt_loop(scripted({reply(404)}), kGoogle, &cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "Google API error: HTTP 404 Not Found");
  EXPECT_EQ(result.error().kind, ErrorKind::not_found);
  EXPECT_EQ(attempt_times.size(), 1u);

  attempt_times.clear();
  // 204 lies within 200 to 299, so the attempt after the 502 succeeds.
  EXPECT_TRUE(run_attempt_loop(scripted({reply(502), reply(204)}), kGoogle, &cancel));
  EXPECT_EQ(attempt_times.size(), 2u);
}

TEST_F(AttemptLoop, CancelEndsAWaitAtOnce) {
  clock.when = 1s;  // one second into a 300-second wait
  clock.at_time = [&] { cancel = true; };
  // Retry-After 300 starts the wait; the flag is looked at every 100 ms, so the loop ends well
  // before 1.5 s.
  auto result = run_attempt_loop(scripted({reply(503, "300")}), kGoogle, &cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::cancelled);
  EXPECT_EQ(result.error().text, "Scan cancelled.");
  EXPECT_EQ(attempt_times.size(), 1u);
  EXPECT_LT(clock.seconds(), 1.5);

  // A request ended by the cancel is not tried again.
  auto cut = run_attempt_loop(scripted({Result<http::Response>(fail(ErrorKind::cancelled, "request cancelled"))}),
                              kGoogle, &cancel);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, ErrorKind::cancelled);
  // Two, because attempt_times keeps the first part's attempt; cancel is still set, but the
  // cancelled send returns before any wait.
  EXPECT_EQ(attempt_times.size(), 2u);
}

// A throttle pass waiting its turn ends when the cancel flag is set, and none starts once it is.
TEST(ThrottleUnlessCancelled, TheCancelEndsThePass) {
  runtime::ManualClock manual;  // time never moves: the pass can only end through the cancel
  runtime::ScopedClock use(manual);
  std::atomic<bool> cancel{false};
  std::atomic<int> passed{-1};
  std::thread pass([&] { passed = throttle_unless_cancelled(&cancel) ? 1 : 0; });
  // Once a sleeper shows, the pass is inside the throttle.
  ASSERT_TRUE(manual.wait_for_sleepers(1, 10s));
  // The relay thread sees the flag within its 20 ms poll and stops the pass's token.
  cancel = true;
  pass.join();
  EXPECT_EQ(passed, 0);
  // Already set, so it returns false without entering the throttle's queue.
  EXPECT_FALSE(throttle_unless_cancelled(&cancel));
}

}  // namespace
}  // namespace qd::scanner
