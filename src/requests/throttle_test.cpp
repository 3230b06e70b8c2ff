/*
 * Checks RequestThrottle against a ManualClock that ScopedClock installs for the whole process, so
 * no sleep ends until a test advances time. Passes that must wait run on their own threads through
 * Pass, and each test waits for the expected sleepers before it advances and checks done. Spacing
 * counts from the throttle's creation or from the end of the last pass that returned true.
 */
#include "requests/throttle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "test_support.h"

namespace qd::requests {
namespace {

using namespace std::chrono_literals;
using test_support::wait_until;

class Throttle : public ::testing::Test {
 protected:
  // Runs one pass on a thread of its own; `done` is set when it returns.
  struct Pass {
    std::atomic<bool> done{false};
    std::atomic<bool> passed{false};
    std::stop_source stop;
    // Declared last, so it is destroyed first: the jthread joins while stop, done and passed still
    // exist.
    std::jthread thread;
  };
  void start(Pass& p, RequestThrottle& throttle) {
    // Captures p and throttle by reference, so both must outlive the thread; each test declares
    // its throttle before its Pass objects, whose destruction joins first.
    p.thread = std::jthread([&] {
      p.passed = throttle.pass(p.stop.get_token());
      p.done = true;
    });
  }
  bool sleeping(std::size_t count) { return clock_.wait_for_sleepers(count, 10s); }

  // Declared before scoped_, so the clock outlives the scope that installs it.
  runtime::ManualClock clock_;
  runtime::ScopedClock scoped_{clock_};
};

TEST_F(Throttle, TheFirstPassWaitsTheSpacingFromTheThrottlesCreation) {
  RequestThrottle throttle;
  Pass p;
  start(p, throttle);
  ASSERT_TRUE(sleeping(1));
  // The pass asked at creation time T0 and sleeps until T0+200 ms; 199 ms leaves it 1 ms short.
  clock_.advance(199ms);
  EXPECT_FALSE(p.done);
  clock_.advance(1ms);
  ASSERT_TRUE(wait_until([&] { return p.done.load(); }));
  EXPECT_TRUE(p.passed);
}

TEST_F(Throttle, TwoPassesInARowAreSpacedAndAnIdleGapCostsNoSleep) {
  RequestThrottle throttle;
  clock_.advance(200ms);
  EXPECT_TRUE(throttle.pass());  // 200 ms after creation: no sleep, or this would never return

  Pass second;
  start(second, throttle);
  // The first pass ended at T0+200 and the second asks at that instant: elapsed 0, so it sleeps
  // the full 200 ms.
  ASSERT_TRUE(sleeping(1));
  clock_.advance(150ms);
  EXPECT_FALSE(second.done);
  clock_.advance(50ms);
  ASSERT_TRUE(wait_until([&] { return second.done.load(); }));

  // Five seconds since the last end exceed the spacing, so this pass does not sleep.
  clock_.advance(5s);
  EXPECT_TRUE(throttle.pass());
  EXPECT_EQ(clock_.sleepers(), 0u);
}

TEST_F(Throttle, TenPassesArrivingTogetherReturnInAskingOrderSpacedApart) {
  RequestThrottle throttle;
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::jthread> threads;
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&, i] {
      throttle.pass();
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
    // The next one asks only once this one is in the queue, so the asking order is known.
    ASSERT_TRUE(wait_until([&] { return throttle.queued() == static_cast<std::size_t>(i) + 1; }));
  }
  auto finished = [&] {
    std::lock_guard lock(mutex);
    return order.size();
  };
  for (std::size_t n = 1; n <= 10; ++n) {
    // Only the front ticket sleeps; each pass ends 200 ms after the one before, because
    // last_pass_end_ is set as it returns.
    ASSERT_TRUE(sleeping(1));
    clock_.advance(199ms);
    EXPECT_EQ(finished(), n - 1);
    clock_.advance(1ms);
    ASSERT_TRUE(wait_until([&] { return finished() == n; }));
  }
  threads.clear();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(Throttle, APassStoppedWhileSleepingHandsTheTurnOnAtOnce) {
  RequestThrottle throttle;
  clock_.advance(200ms);
  ASSERT_TRUE(throttle.pass());  // ends at T

  Pass stopped, next;
  start(stopped, throttle);
  ASSERT_TRUE(sleeping(1));
  start(next, throttle);
  ASSERT_TRUE(wait_until([&] { return throttle.queued() == 2; }));
  // Now T+50, while the stopped pass was sleeping until T+200.
  clock_.advance(50ms);
  stopped.stop.request_stop();
  ASSERT_TRUE(wait_until([&] { return stopped.done.load(); }));
  EXPECT_FALSE(stopped.passed);

  // The next pass measures from T, not from the stopped one: 150 ms are left.
  ASSERT_TRUE(sleeping(1));
  clock_.advance(149ms);
  EXPECT_FALSE(next.done);
  clock_.advance(1ms);
  ASSERT_TRUE(wait_until([&] { return next.done.load(); }));
  EXPECT_TRUE(next.passed);
}

TEST_F(Throttle, APassStoppedInTheQueueLeavesIt) {
  RequestThrottle throttle;
  Pass first, queued;
  start(first, throttle);
  ASSERT_TRUE(sleeping(1));
  start(queued, throttle);
  ASSERT_TRUE(wait_until([&] { return throttle.queued() == 2; }));
  // The queued pass is woken out of turn_.wait by its stop token and erases its own ticket; the
  // first keeps sleeping.
  queued.stop.request_stop();
  ASSERT_TRUE(wait_until([&] { return queued.done.load(); }));
  EXPECT_FALSE(queued.passed);
  EXPECT_EQ(throttle.queued(), 1u);
  clock_.advance(200ms);
  ASSERT_TRUE(wait_until([&] { return first.done.load(); }));
  EXPECT_TRUE(first.passed);
}

TEST_F(Throttle, AWallClockChangeDoesNotMoveTheSpacing) {
  RequestThrottle throttle;
  clock_.advance(200ms);
  ASSERT_TRUE(throttle.pass());
  // Only wall time moves; the throttle reads steady time, so 200 ms of steady advance still ends
  // the pass.
  clock_.set_wall(runtime::WallTime{std::chrono::seconds{100}});  // set far back
  Pass p;
  start(p, throttle);
  ASSERT_TRUE(sleeping(1));
  clock_.advance(200ms);
  ASSERT_TRUE(wait_until([&] { return p.done.load(); }));
}

}  // namespace
}  // namespace qd::requests
