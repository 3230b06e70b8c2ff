#pragma once
// The S3 reply bodies the client reads. Elements are matched by local name only: S3-compatible servers
// differ in the namespace they declare (AWS and s3rver use different URIs) and in prefixes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/s3/client.h"

namespace qd::s3 {

// A ListAllMyBucketsResult document: its buckets in document order. nullopt when the body is not one.
std::optional<std::vector<Bucket>> parse_bucket_list(std::string_view body);

// A ListBucketResult document (ListObjectsV2): its objects in document order, the truncation flag and the
// next continuation token. nullopt when the body is not one.
std::optional<ObjectPage> parse_object_page(std::string_view body);

// An RFC 3339 date-time ("2024-03-05T09:05:03.120+01:00") as UTC text the way the S3 client writes it:
// whole seconds always, a fraction only when there is one, without trailing zeros, then "Z"
// ("2024-03-05T08:05:03.12Z"). nullopt when the text is not such a date-time, or when its UTC date falls
// outside the years 0000-9999 (an offset on the first or last day can take it there). Every text it gives
// back reads as itself.
std::optional<std::string> normalise_timestamp(std::string_view text);

struct ErrorReply {
  std::string code;
  std::string message;
};
// An <Error> document: its Code and Message (empty when absent). nullopt when the body is not one.
std::optional<ErrorReply> parse_error_reply(std::string_view body);

}  // namespace qd::s3
