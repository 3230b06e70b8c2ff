#pragma once
// The progress of hashing one size bucket: after the bucket's heading ("Deep hashing {n} files of size
// {size}..."), a status "{heading} ({k} done)" after every kFiles files and whenever kInterval has passed
// since the last one, so a long bucket never looks stuck. Both scan drivers (the folder walk and MEGA's) use it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/runtime/clock.h"

namespace qd::scanner {

class BucketProgress {
 public:
  static constexpr std::uint64_t kFiles = 50;
  static constexpr std::chrono::seconds kInterval{1};

  BucketProgress(std::string heading, std::uint64_t total)
      : heading_(std::move(heading)), total_(total), last_sent_(runtime::clock().now()) {}

  const std::string& heading() const { return heading_; }

  // Counts one more file done; the status to send now, if one is due. None after the bucket's last file:
  // what follows it says more.
  std::optional<std::string> file_done() {
    ++done_;
    const auto now = runtime::clock().now();
    if (done_ >= total_ || (done_ % kFiles != 0 && now - last_sent_ < kInterval)) return std::nullopt;
    last_sent_ = now;
    return heading_ + " (" + std::to_string(done_) + " done)";
  }

 private:
  std::string heading_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  runtime::SteadyTime last_sent_;
};

}  // namespace qd::scanner
