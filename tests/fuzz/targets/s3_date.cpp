// The S3 date reader (RFC 3339 to the client's UTC text).
// Promise: a normalised date has the client's UTC shape and is accepted again by the same reader, unchanged.
#include "date_shape.h"
#include "fuzz_check.h"
#include "platform/s3/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto normal = qd::s3::normalise_timestamp(qd::fuzz::as_text(data, size));
  if (!normal) return 0;
  QD_FUZZ_CHECK(qd::fuzz::is_s3_utc_date(*normal));
  auto again = qd::s3::normalise_timestamp(*normal);
  QD_FUZZ_CHECK(again && *again == *normal);
  return 0;
}
