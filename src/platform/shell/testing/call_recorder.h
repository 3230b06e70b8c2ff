#pragma once
// Test support: page calls whose answers are recorded, and an application handle that records events and
// answers the save dialog as told. Tests wait for answers on a condition with a deadline.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/page_call.h"

namespace qd::shell::testing {

struct Answer {
  bool ok = false;
  std::string body;
  bool operator==(const Answer&) const = default;
};

class FakeApp : public shell::AppHandle {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(std::string(event), std::move(payload_json));
  }
  shell::SaveDialogResult pick_save_path(std::string default_name) override {
    std::lock_guard lock(mutex_);
    asked_name = std::move(default_name);
    return save_answer;
  }
  std::vector<std::pair<std::string, std::string>> events;
  std::string asked_name;
  shell::SaveDialogResult save_answer = std::optional<std::string>();

 private:
  std::mutex mutex_;
};

// One recorded call. The recorder never holds the Reply itself, so a dropped call is seen as dropped.
class CallRecorder {
 public:
  CallRecorder() : state_(std::make_shared<State>()) {}

  shell::PageCall call(std::string name, std::string payload_json = "{}") {
    return make(std::move(name), std::move(payload_json));
  }
  shell::PageCall bytes_call(std::string name) {
    return make(std::move(name), std::vector<std::uint8_t>{1, 2});
  }

  // The first answer, waiting up to `timeout` for it.
  std::optional<Answer> wait_answer(std::chrono::milliseconds timeout = std::chrono::seconds{10}) {
    std::unique_lock lock(state_->mutex);
    if (!state_->cv.wait_for(lock, timeout, [&] { return !state_->answers.empty(); })) return std::nullopt;
    return state_->answers.front();
  }
  // Waits until every holder of the call's Reply has let it go (the task has ended).
  bool wait_released(std::chrono::milliseconds timeout = std::chrono::seconds{10}) {
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, timeout, [&] { return state_->released; });
  }
  std::vector<Answer> answers() {
    std::lock_guard lock(state_->mutex);
    return state_->answers;
  }

  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Answer> answers;
    bool released = false;
  };
  // Lives exactly as long as the Reply's delivery function, so its end marks the Reply's end.
  struct ReleaseMark {
    std::shared_ptr<State> state;
    ~ReleaseMark() {
      std::lock_guard lock(state->mutex);
      state->released = true;
      state->cv.notify_all();
    }
  };
  shell::PageCall make(std::string name, std::variant<std::string, std::vector<std::uint8_t>> payload) {
    auto mark = std::make_shared<ReleaseMark>(state_);
    auto reply = std::make_shared<shell::Reply>([state = state_, mark](bool ok, std::string body) {
      std::lock_guard lock(state->mutex);
      state->answers.push_back({ok, std::move(body)});
      state->cv.notify_all();
    });
    return shell::PageCall{std::move(name), std::move(payload), "main", app, std::move(reply)};
  }
  std::shared_ptr<State> state_;
};

}  // namespace qd::shell::testing
