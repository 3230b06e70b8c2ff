#pragma once
// A small S3 client over the HTTP layer: static credentials, a region and an optional endpoint address.
// Requests are signed with AWS Signature Version 4 by libcurl (see request.h for what it needs from us).
// Blocking; call it from a task.
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/http.h"
#include "platform/runtime/error.h"

namespace qd::s3 {

struct ClientConfig {
  std::string access_key_id;
  std::string secret_access_key;
  std::string region;                   // signing region; without an endpoint it also picks the host
  std::optional<std::string> endpoint;  // custom endpoint address, addressed path-style
  // While set, every request is cut off or not sent: a dispatch failure of kind cancelled.
  const std::atomic<bool>* cancel = nullptr;
};

// Why an operation failed, in the client's own terms.
enum class FailureKind {
  construction,  // the request could not be built (bad region or endpoint)
  timeout,       // no answer in time
  dispatch,      // the request did not reach the service or no reply came
  response,      // a reply came but could not be read (cut off, not the expected XML)
  service,       // the service answered with an error status
};

struct Failure {
  FailureKind kind = FailureKind::dispatch;
  std::string detail;  // transport description, the service's message, or what was wrong with the reply
  long status = 0;     // service and response failures: the HTTP status
  std::string code;    // service failures: the S3 error code ("SignatureDoesNotMatch"); may be empty
  ErrorKind error_kind = ErrorKind::permanent;  // for the engines: retry, not found, cancelled ...

  // "failed to construct request", "request has timed out", "dispatch failure", "response error" or
  // "service error".
  std::string_view kind_text() const;
  // The kind text and what is known about the failure, for the user, e.g.
  // "service error: 403 Forbidden, SignatureDoesNotMatch: The request signature we calculated does not ...".
  // Never contains the secret access key.
  std::string text() const;
};

template <class T>
using Outcome = std::expected<T, Failure>;

struct Bucket {
  std::optional<std::string> name;
};

// One object of a ListObjectsV2 page, each field as the reply gives it (none when absent).
struct Object {
  std::optional<std::string> key;
  std::optional<std::uint64_t> size;
  std::optional<std::string> etag;           // as sent, quotes included
  std::optional<std::string> last_modified;  // RFC 3339 in UTC (see normalise_timestamp)
};

struct ObjectPage {
  std::vector<Object> objects;
  bool truncated = false;                              // IsTruncated is "true"
  std::optional<std::string> next_continuation_token;  // none when absent or empty
};

// Where a client sends its requests.
struct Endpoint {
  std::string base;        // scheme, host, port and any path prefix, without a trailing "/"
  bool path_style = true;  // bucket as the first path segment; otherwise as the first host label
  std::string signing_region;
};

// Resolves the addressing of a configuration. A custom endpoint without "://" gets "https://"; its scheme
// must be http or https and it may not carry a query or fragment; it is addressed path-style. Without an
// endpoint the region must be a non-empty host label (letters, digits, "-") and the store's standard host
// for that region is used (virtual-hosted for buckets whose names allow it).
Outcome<Endpoint> resolve_endpoint(const ClientConfig& config);

// The address of a bucket (empty for the service itself) and key, percent-encoded, with an already
// canonical query appended.
std::string request_url(const Endpoint& endpoint, std::string_view bucket, std::string_view key,
                        std::string_view canonical_query);

using Query = std::vector<std::pair<std::string, std::string>>;
// The SigV4 canonical query: names and values percent-encoded (RFC 3986 unreserved set), sorted by name
// then value, joined with "&"; a parameter without a value keeps its "=". The same text goes on the wire.
std::string canonical_query(Query query);

class Client {
 public:
  explicit Client(ClientConfig config);

  // ListBuckets: every bucket the credentials can see, in reply order.
  Outcome<std::vector<Bucket>> list_buckets() const;

  // One page of ListObjectsV2 over the whole bucket (no prefix, no delimiter), starting at the continuation
  // token (none: the first page). max_keys none leaves the page size to the service (1000 on AWS).
  Outcome<ObjectPage> list_objects_v2(std::string_view bucket,
                                      const std::optional<std::string>& continuation_token,
                                      std::optional<unsigned> max_keys = std::nullopt) const;

  // GetObject of the inclusive byte range: exactly those bytes, or a response failure when the reply
  // carries anything else.
  Outcome<std::string> get_object_range(std::string_view bucket, std::string_view key,
                                        http::ByteRange range) const;

  // DeleteObject. S3 answers success for a key that does not exist.
  Outcome<void> delete_object(std::string_view bucket, std::string_view key) const;

 private:
  // One signed request with an empty body; a 2xx reply is returned, anything else is a Failure. An empty
  // bucket name is refused for object requests, which would otherwise address the bucket or the service,
  // and so are the bucket names "." and "..", which the path would resolve away.
  Outcome<http::Response> send(std::string_view method, std::string_view bucket, std::string_view key,
                               const Query& query,
                               const std::optional<http::ByteRange>& range = std::nullopt) const;

  ClientConfig config_;
  Outcome<Endpoint> endpoint_;
};

}  // namespace qd::s3
