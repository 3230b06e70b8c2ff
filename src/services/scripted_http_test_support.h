#pragma once
// Test support for the S3 and Azure Blob listings: a plain HTTP server on loopback whose GET replies a test
// scripts, standing in for the storage service where a reply must be one the real peers never send.
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_support.h"

namespace qd::services::testing {

// `reply` gets the request target and the call's number (from 0, counted since the last targets()) and
// fills the response; without a script every reply is an empty 200. Every target is recorded.
class ScriptedHttpTest : public ::testing::Test {
 protected:
  using Reply = std::function<void(const std::string& target, int call, httplib::Response&)>;
  void SetUp() override {
    server_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      targets_.push_back(request.target);
      const int call = static_cast<int>(targets_.size()) - 1;
      if (reply_) reply_(request.target, call, response);
    });
    server_.start();
  }
  // "http://127.0.0.1:PORT" + path.
  std::string url(std::string_view path) const { return server_.url(path); }
  void script(Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  // The targets since the last call, which starts the call numbers again from 0.
  std::vector<std::string> targets() {
    std::lock_guard lock(mutex_);
    return std::exchange(targets_, {});
  }

 private:
  test_support::LocalServer server_;
  std::mutex mutex_;
  Reply reply_;
  std::vector<std::string> targets_;
};

}  // namespace qd::services::testing
