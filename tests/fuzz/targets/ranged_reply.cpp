// The check of a ranged read's reply before its bytes are hashed. Input: 8 bytes first, 8 bytes last,
// 8 bytes file size (little-endian), 2 bytes status selector, then the body.
// Promises: bytes are taken only for a range in order (first not after last), and they are exactly the
// range's length.
#include <cstring>
#include <string>

#include "chunk_hasher/partial_hash.h"
#include "fuzz_check.h"

namespace {

std::uint64_t word(const std::uint8_t* at) {
  std::uint64_t v = 0;
  std::memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 26) return 0;
  qd::http::ByteRange range{word(data), word(data + 8)};
  // Small numbers keep most inputs near the lengths a body can have.
  const bool small = data[24] & 1;
  if (small) {
    range.first %= 4096;
    range.last %= 4096;
  }
  std::uint64_t file_size = word(data + 16);
  if (small) file_size %= 8192;
  static constexpr long kStatuses[] = {206, 200, 416, 500};
  qd::http::Response response;
  response.status = kStatuses[data[25] % 4];
  response.body = std::string(qd::fuzz::as_text(data + 26, size - 26));
  const auto body = qd::chunk_hasher::checked_range_body(response, range, file_size);
  if (!body) return 0;
  QD_FUZZ_CHECK(range.first <= range.last);
  QD_FUZZ_CHECK(body->size() == range.last - range.first + 1);
  return 0;
}
