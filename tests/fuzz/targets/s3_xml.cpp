// The S3 reply documents: bucket list, ListObjectsV2 page, error reply.
// Promises: a continuation token is never empty; an object's date has the client's UTC shape and is
// accepted again by the date reader, unchanged.
#include "date_shape.h"
#include "fuzz_check.h"
#include "platform/s3/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto body = qd::fuzz::as_text(data, size);
  (void)qd::s3::parse_bucket_list(body);
  (void)qd::s3::parse_error_reply(body);
  auto page = qd::s3::parse_object_page(body);
  if (!page) return 0;
  QD_FUZZ_CHECK(!page->next_continuation_token || !page->next_continuation_token->empty());
  for (const auto& object : page->objects) {
    if (!object.last_modified) continue;
    QD_FUZZ_CHECK(qd::fuzz::is_s3_utc_date(*object.last_modified));
    auto again = qd::s3::normalise_timestamp(*object.last_modified);
    QD_FUZZ_CHECK(again && *again == *object.last_modified);
  }
  return 0;
}
