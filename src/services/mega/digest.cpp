#include "services/mega/digest.h"

#include <algorithm>
#include <string_view>

#include "platform/digest/sha256.h"

namespace qd::services::mega {
namespace {

// SHA-256 of at most kHashLimit bytes; bytes past the limit are counted as written and dropped.
class CappedHasher {
 public:
  void write(std::string_view bytes) {
    const std::uint64_t take = std::min<std::uint64_t>(kHashLimit - taken_, bytes.size());
    if (take > 0) digest_.update(bytes.substr(0, static_cast<std::size_t>(take)));
    taken_ += take;
  }
  Result<std::string> hex() { return digest_.hex(); }

 private:
  digest::Sha256 digest_;
  std::uint64_t taken_ = 0;
};

}  // namespace

Result<std::string> partial_content_hash(qd::mega::Client& client, const qd::mega::Node& file) {
  CappedHasher hasher;
  if (file.size > kHashLimit) {
    auto head = client.read_range(file, 0, kHashLimit);
    if (!head) return std::unexpected(std::move(head.error()));
    hasher.write(*head);
    return hasher.hex();
  }
  auto done = client.download(file, [&hasher](std::string_view bytes) { hasher.write(bytes); });
  if (!done) return std::unexpected(std::move(done.error()));
  return hasher.hex();
}

}  // namespace qd::services::mega
