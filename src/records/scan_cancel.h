#pragma once
// The scan cancel flag: one process-wide atomic boolean, false at start. A scan clears it with an
// exchange when it starts and reads it before each batch of folder listings and each size bucket;
// cancel_scan sets it with a sequentially consistent exchange, whether or not a scan runs.
#include <atomic>

namespace qd {

inline std::atomic<bool>& scan_cancel_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace qd
