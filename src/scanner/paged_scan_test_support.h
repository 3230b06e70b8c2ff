#pragma once
// Test support for the paged REST scan listings (Google Drive, OneDrive, Dropbox) on the HTTPS fake: each
// page goes out as the scan sends it, through the attempt loop with the service's own texts, on a clock
// whose back-off waits end at once.
#include <atomic>
#include <vector>

#include "oauth_fake.h"
#include "platform/http/page_sender.h"
#include "platform/runtime/clock.h"
#include "scanner/attempt_loop.h"
#include "scanner/jumping_clock_test_support.h"

namespace qd::scanner::testing {

class PagedScanTest : public auth::testing::OnOAuthFake {
 protected:
  // A sender that notes in attempt_times the virtual time of every attempt (where the scan passes the
  // request throttle), counted from the sender's making.
  http::PageSender timed_sender(scanner::AttemptTexts texts, const std::atomic<bool>* cancel = nullptr) {
    const double start = clock_.seconds();
    return [this, texts, cancel, start](const http::Request& request) {
      return scanner::run_attempt_loop([&] { return http::perform(request); }, texts, cancel,
                                       [this, start] { attempt_times.push_back(clock_.seconds() - start); });
    };
  }

  scanner::testing::JumpingClock clock_;
  runtime::ScopedClock scoped_{clock_};
  std::vector<double> attempt_times;
};

}  // namespace qd::scanner::testing
