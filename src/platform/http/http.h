#pragma once
// The one HTTP client of the back end, over libcurl. Blocking; call it from a task, never from the main
// thread. TLS verification is always on; the system proxy and CA store are honoured. Requests from every
// thread share one pool of kept-alive connections and one cache of resolved names; a connection whose
// transfer failed is closed, never used again.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/error.h"

namespace qd::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ByteRange {
  std::uint64_t first = 0;  // inclusive
  std::uint64_t last = 0;   // inclusive
};

// AWS Signature Version 4 done by libcurl; the request must already carry x-amz-content-sha256 and a query
// that is sorted and percent-encoded, and a Content-Type header when it has a body (libcurl's form type
// would otherwise go out unsigned).
struct AwsSigV4 {
  std::string region;
  std::string service = "s3";
  std::string access_key_id;
  std::string secret_access_key;
};

struct Request {
  std::string method = "GET";  // any method, PROPFIND included
  std::string url;
  Headers headers;
  std::string body;                       // sent as is; set Content-Type in headers
  std::optional<std::string> bearer;      // Authorization: Bearer ...
  std::optional<std::pair<std::string, std::string>> basic;  // user, password
  std::optional<AwsSigV4> aws_sigv4;
  std::optional<ByteRange> range;         // sends Range; a 206 reply must carry exactly that many bytes
  std::size_t max_body = 64u << 20;       // a longer reply body is an error, not a truncation
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds stall_timeout{30}; // no byte for this long ends the transfer
  std::chrono::seconds total_timeout{0};  // 0: no overall limit
  const std::atomic<bool>* cancel = nullptr;  // checked between and during transfers
  bool follow_redirects = false;          // a 3xx reply is returned as it is unless this is set
  long max_redirects = 10;                // more hops than this end with "error following redirect"
  bool path_as_is = false;                // send "/./" and "/../" in the path as they are (object keys)
};

struct Response {
  long status = 0;
  Headers headers;  // names as received; look them up with header()
  std::string body;
  std::string effective_url;

  // The first header of that name, compared without regard to letter case.
  std::optional<std::string> header(std::string_view name) const;
};

// Performs one request. Any HTTP status is a Response; only transport failures (no connection, TLS,
// time-out, cancel, body over the cap, a short ranged body) are errors. Error texts never contain the
// request's credentials.
Result<Response> perform(const Request& request);

// What ended a request that produced no Response, for callers that word failures by cause (the S3 client's
// "request has timed out" or "dispatch failure").
enum class Failure {
  builder,         // the request cannot be built: unusable URL, scheme other than http/https, CR/LF in a header
  connect,         // no connection: name not resolved, refused, unreachable, refused by the test loopback guard
  tls,             // TLS handshake or certificate verification failed
  timeout,         // connect, stall or overall time-out
  send,            // the connection failed before a reply arrived
  body,            // the connection failed while the reply was read
  body_too_large,  // the reply body is longer than max_body
  range_mismatch,  // a 206 reply whose length or Content-Range differs from the range asked for
  redirect,        // more redirects than max_redirects
  cancelled,       // the cancel flag was set
};

struct TransportError {
  Failure failure = Failure::send;
  bool response_started = false;  // a status line had arrived when the transfer ended
  Error error;                    // kind and the failure description below
};

// The same request as perform(), with the cause of a failure kept apart. error.text is the failure
// description: "builder error", "error sending request", "request or response body error" or "error following
// redirect", then " for url (" + url_for_errors(url) + ")"; an address that cannot be parsed gives
// "builder error" alone. A cancel gives "request cancelled for url (...)" with kind cancelled.
std::expected<Response, TransportError> perform_detailed(const Request& request);

// The address as failure texts show it: scheme, host, port and path; user name, password, query and fragment
// are left out, since they may carry tokens. Empty when the address cannot be parsed.
std::string url_for_errors(std::string_view url);
// "{description} for url ({url_for_errors(url)})", or the description alone for an unparseable address.
std::string failure_description(std::string_view description, std::string_view url);
// The failure description of a reply body that is not what the caller expected (for example not JSON).
std::string decode_error_text(std::string_view url);
// "404 Not Found"; a code without a standard reason phrase gives "299 <unknown status code>".
std::string status_text(long status);

// Percent-encodes every byte outside the unreserved set (RFC 3986); keep_slash leaves "/" as it is.
std::string url_encode(std::string_view text, bool keep_slash = false);
// Percent-decoding: "%" and two hex digits become that byte, everything else ("+" included) stays; when the
// result is not valid UTF-8 the text comes back undecoded.
std::string url_decode(std::string_view text);

// application/x-www-form-urlencoded body from name/value pairs, in the order given: letters, digits and
// "*-._" stay, a blank becomes "+", every other byte "%XX".
std::string form_encode(const Headers& fields);

// RFC 4648 base64, standard alphabet with "=" padding, no line breaks.
std::string base64_encode(std::string_view bytes);
// Strict decoding: padding required, nothing outside the alphabet; nullopt otherwise.
std::optional<std::string> base64_decode(std::string_view text);

#ifdef QD_TEST_SEAMS
// Test builds only: reach fakes without changing the product's addresses. The environment is read once:
// QD_NIMBREL_TEST_CONNECT_TO holds comma-separated libcurl CONNECT_TO entries ("host:port:127.0.0.1:port"),
// QD_NIMBREL_TEST_CA names a PEM file of extra trusted roots (added to the system store, which stays
// trusted), and QD_NIMBREL_TEST_LOOPBACK_ONLY=1 refuses every connection to an address outside loopback.
namespace testing {
void add_connect_to(std::string entry);      // one more CONNECT_TO entry for later requests
void set_extra_ca_pem(std::string pem);      // replaces the extra roots; empty: none
void set_loopback_only(bool on);
void reset();                                // back to what the environment says; idle connections close
void close_idle_connections();               // closes the kept-alive connections, seams stay as they are
std::uint64_t refused_connections();         // connections the loopback guard refused so far
std::uint64_t new_connections();             // connections (TLS handshakes, for https) opened so far
}  // namespace testing
#endif

}  // namespace qd::http
