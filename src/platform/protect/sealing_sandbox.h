#pragma once
// Test fixture: every test seals under a key file in a data folder of its own, never under the desktop's
// secret store (test builds only; other builds skip).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/protect/protect.h"
#include "test_support.h"

namespace qd::protect::testing {

class SealingSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef QD_TEST_SEAMS
    protect::testing::set_secret_service_enabled(false);
#else
    GTEST_SKIP() << "needs a test build (QD_TEST_SEAMS) to keep off the desktop's secret store";
#endif
    use_data_home(home_);
  }
  static void use_data_home(const test_support::TempDir& dir) { ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
  test_support::TempDir home_;
};

}  // namespace qd::protect::testing
