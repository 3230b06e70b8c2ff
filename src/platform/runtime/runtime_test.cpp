#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/in_order.h"
#include "platform/runtime/test_gate.h"

namespace qd::runtime {
namespace {

using namespace std::chrono_literals;

using testing::Gate;

TEST(Runtime, BlockedTasksDoNotStarveLaterOnes) {
  // The gates outlive the runtime, whose end waits for the tasks that still use them.
  Gate release;
  Gate later_ran;
  std::atomic<int> blocked{0};
  Runtime rt(64, 1);
  for (int i = 0; i < 8; ++i) {
    rt.spawn([&] {
      ++blocked;
      release.wait();
    });
  }
  rt.spawn([&] { later_ran.open(); });
  EXPECT_TRUE(later_ran.wait()) << "a ninth task must get a worker while eight block";
  EXPECT_GE(rt.thread_count(), 9u);
  release.open();
}

TEST(Runtime, ThrowingTaskEndsOnlyItself) {
  Runtime rt(4, 1);
  rt.spawn([] { throw std::runtime_error("boom"); });
  rt.spawn([] { throw 42; });
  Gate after;
  rt.spawn([&] { after.open(); });
  EXPECT_TRUE(after.wait());
}

TEST(Runtime, DestructorRunsQueuedTasks) {
  std::atomic<int> ran{0};
  {
    Runtime rt(1, 1);  // one worker: the rest queue up
    for (int i = 0; i < 20; ++i) rt.spawn([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 20);
}

TEST(BoundedFanOut, RunsExactlyLimitAtATimeAndEveryJob) {
  Runtime rt;
  std::atomic<int> running{0}, peak{0}, started{0}, done{0};
  std::mutex mutex;
  std::condition_variable cv;
  for_each_bounded(
      40, 5,
      [&](std::size_t) {
        ++started;
        int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        cv.notify_all();
        // Hold the slot until five run side by side; the tail of the list cannot fill five slots.
        {
          std::unique_lock lock(mutex);
          cv.wait_for(lock, 10s, [&] { return running.load() >= 5 || started.load() > 35; });
        }
        --running;
        ++done;
        cv.notify_all();
      },
      rt);
  EXPECT_EQ(done.load(), 40);
  EXPECT_EQ(peak.load(), 5);
}

TEST(BoundedFanOut, NestedOnAnExhaustedPoolCompletes) {
  Runtime rt(2, 2);  // fewer workers than the nesting asks for
  std::atomic<int> leaves{0};
  for_each_bounded(
      4, 4,
      [&](std::size_t) {
        for_each_bounded(
            5, 5, [&](std::size_t) { ++leaves; }, rt);
      },
      rt);
  EXPECT_EQ(leaves.load(), 20);
}

TEST(BoundedFanOut, RethrowsTheFirstErrorAfterAllJobsRan) {
  std::atomic<int> ran{0};
  EXPECT_THROW(for_each_bounded(10, 3,
                                [&](std::size_t i) {
                                  ++ran;
                                  if (i == 4) throw std::runtime_error("job 4");
                                }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 10);
}

TEST(BoundedFanOut, MapKeepsSlotOrder) {
  auto out = map_bounded(50, 5, [](std::size_t i) { return std::to_string(i * i); });
  ASSERT_EQ(out.size(), 50u);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], std::to_string(i * i));
  EXPECT_TRUE(map_bounded(0, 5, [](std::size_t) { return 1; }).empty());
}

// Results come in job order whatever order the jobs end in, and a job begins only when fewer than `limit`
// begun jobs wait to be taken.
TEST(InOrderTasks, TakesInJobOrderWithAtMostLimitAhead) {
  constexpr std::size_t kJobs = 9, kLimit = 3;
  Runtime rt(16, 1);
  std::mutex m;
  std::condition_variable cv;
  std::size_t taken = 0, most_ahead = 0;
  std::vector<bool> ended(kJobs, false);
  InOrderTasks<std::size_t> tasks(
      kJobs, kLimit,
      [&](std::size_t i) -> InOrderTasks<std::size_t>::Job {
        return [&, i] {
          std::unique_lock lock(m);
          most_ahead = std::max(most_ahead, i + 1 - taken);
          // The last job of each run of three ends first.
          const std::size_t last = std::min(i / kLimit * kLimit + kLimit, kJobs);
          cv.wait_for(lock, 10s, [&] {
            for (std::size_t j = i + 1; j < last; ++j) {
              if (!ended[j]) return false;
            }
            return true;
          });
          ended[i] = true;
          cv.notify_all();
          return i * 10;
        };
      },
      rt);
  auto never = [] { return false; };
  for (std::size_t i = 0; i < kJobs; ++i) {
    auto value = tasks.take(never, 5ms);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, i * 10);
    std::lock_guard lock(m);
    ++taken;
  }
  EXPECT_FALSE(tasks.take(never, 5ms));  // none left
  EXPECT_EQ(most_ahead, kLimit);
}

// A stop ends the wait for jobs that have not ended; no job begins after it, and the late ones end alone.
TEST(InOrderTasks, AStopLeavesTheJobsInFlight) {
  Gate release;
  std::atomic<int> begun{0};
  {
    Runtime rt(16, 1);  // its end waits for the late jobs
    InOrderTasks<int> tasks(
        5, 2,
        [&](std::size_t) -> InOrderTasks<int>::Job {
          return [&] {
            ++begun;
            release.wait();
            return 1;
          };
        },
        rt);
    EXPECT_FALSE(tasks.take([&] { return release.entered() == 2; }, 5ms));
    release.open();
  }
  EXPECT_EQ(begun.load(), 2);
}

}  // namespace
}  // namespace qd::runtime
