#pragma once
// Work started ahead of its use: jobs run as tasks of the runtime while their results are taken one by one
// in the order of the jobs, with at most `limit` jobs begun whose results are not yet taken. The taker sees
// the same sequence of results as if it had run each job itself in turn; only the waiting overlaps. With a
// limit of 1 each job begins only once the one before has been taken.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <condition_variable>
#include <utility>

#include "platform/runtime/runtime.h"

namespace qd::runtime {

template <class T>
class InOrderTasks {
 public:
  using Job = std::move_only_function<T()>;

  // make(i) is called on the taking thread, in index order, when job i may start; the job it returns runs
  // as a task of `rt`, must not throw, and owns everything it uses, since once the taker has stopped it may
  // run on alone.
  InOrderTasks(std::size_t count, std::size_t limit, std::function<Job(std::size_t)> make, Runtime& rt = runtime())
      : count_(count), limit_(limit < 1 ? 1 : limit), make_(std::move(make)), rt_(rt),
        shared_(std::make_shared<Shared>()) {}
  // Jobs not yet begun are skipped; those running end on their own and their results are dropped.
  ~InOrderTasks() { shared_->abandoned = true; }
  InOrderTasks(const InOrderTasks&) = delete;
  InOrderTasks& operator=(const InOrderTasks&) = delete;

  // The result of the next job in index order once it has ended, first starting the jobs that the results
  // taken so far make room for. None when stop() turns true first (it is looked at every `poll`); no job
  // starts after that.
  std::optional<T> take(const std::function<bool()>& stop, std::chrono::milliseconds poll) {
    std::unique_lock lock(shared_->mutex);
    for (;;) {
      if (stop()) {
        shared_->abandoned = true;
        return std::nullopt;
      }
      start_free_places(lock);
      if (shared_->results.empty()) return std::nullopt;  // every result was taken already
      if (shared_->results.front()) {
        T value = std::move(*shared_->results.front());
        shared_->results.pop_front();
        ++shared_->base;
        ++taken_;
        return value;
      }
      shared_->changed.wait_for(lock, poll);
    }
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::optional<T>> results;  // of jobs base, base + 1, ... started and not yet taken
    std::size_t base = 0;
    std::atomic<bool> abandoned{false};
  };

  void start_free_places(std::unique_lock<std::mutex>& lock) {
    while (started_ < count_ && started_ - taken_ < limit_) {
      const std::size_t index = started_++;
      shared_->results.emplace_back();
      // Copyable, so that it is still here to run when the runtime refuses it.
      auto task = [shared = shared_, index, job = std::make_shared<Job>(make_(index))] {
        std::optional<T> value;
        if (!shared->abandoned) value.emplace((*job)());
        std::lock_guard done(shared->mutex);
        if (value && index >= shared->base) shared->results[index - shared->base] = std::move(value);
        shared->changed.notify_all();
      };
      lock.unlock();
      try {
        rt_.spawn(task);
      } catch (...) {
        task();  // no thread to be had: the job runs here, uncancellable, rather than not at all
      }
      lock.lock();
    }
  }

  const std::size_t count_;
  const std::size_t limit_;
  std::function<Job(std::size_t)> make_;
  Runtime& rt_;
  std::shared_ptr<Shared> shared_;
  std::size_t started_ = 0;
  std::size_t taken_ = 0;
};

}  // namespace qd::runtime
