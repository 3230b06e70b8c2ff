/*
 * Builds signed S3 requests that carry no body, sends them, and turns each reply into a value or a
 * Failure. resolve_endpoint fixes the address once, in the Client constructor. Each public
 * operation checks its arguments, builds a Query and calls send. send joins endpoint, bucket, key
 * and canonical_query into a URL, signs the request and performs it. Transport errors become a
 * Failure through transport_failure and non-2xx replies through service_failure, while 2xx bodies
 * go to the XML readers. A bad configuration is kept in endpoint_ and returned by the first
 * request instead of stopping construction.
 */
#include "platform/s3/client.h"

#include <algorithm>
#include <cctype>

#include "platform/s3/xml.h"

namespace qd::s3 {
namespace {

// SHA-256 of the empty body: every request of this client has one, and SigV4 wants the hash sent.
constexpr std::string_view kEmptyPayloadSha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Accepts 1 to 63 ASCII letters, digits and '-', with no '-' at either end. "us-east-1" passes,
// while "us-east-1:99" and "evil.com/x" fail on ':', '.' and '/'. Case is not checked here, so
// each caller decides whether capitals may pass.
bool is_host_label(std::string_view text) {
  if (text.empty() || text.size() > 63 || text.front() == '-' || text.back() == '-') return false;
  return std::ranges::all_of(text, [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// A bucket name that can be the first label of an HTTPS host name (no dots, so the wildcard certificate
// still matches).
bool virtual_host_bucket(std::string_view bucket) {
  // Needs at least three characters and no capitals. "photos" is virtual-hosted, while "ab",
  // "Photos" and "my.photos" fall back to path-style in request_url.
  return bucket.size() >= 3 && is_host_label(bucket) &&
         std::ranges::none_of(bucket, [](unsigned char c) { return c >= 'A' && c <= 'Z'; });
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A construction failure has no status and carries ErrorKind::permanent, because resending the
// same request cannot change it.
Failure construction_failure(std::string detail) {
  return Failure{FailureKind::construction, std::move(detail), 0, {}, ErrorKind::permanent};
}

// Maps the HTTP layer's failure categories onto FailureKind and keeps that layer's own ErrorKind,
// so retry and cancel decisions stay as the HTTP layer made them. A builder error means the
// request was never formed. Body, size and range errors mean a reply arrived but could not be
// used.
Failure transport_failure(const http::TransportError& error) {
  FailureKind kind = FailureKind::dispatch;
  switch (error.failure) {
    case http::Failure::builder:
      kind = FailureKind::construction;
      break;
    case http::Failure::timeout:
      kind = FailureKind::timeout;
      break;
    case http::Failure::body:
    case http::Failure::body_too_large:
    case http::Failure::range_mismatch:
      kind = FailureKind::response;
      break;
    default:
      // For every other category, the outcome depends on whether the reply had begun. Once it had,
      // the request reached the service, so the failure counts as a response failure, not a
      // dispatch failure.
      kind = error.response_started ? FailureKind::response : FailureKind::dispatch;
      break;
  }
  return Failure{kind, error.error.text, 0, {}, error.error.kind};
}

// Only 429 and 5xx are retryable. 404 gets its own kind so callers can treat a missing object
// apart from other errors. Any other status, such as 403, is permanent.
ErrorKind kind_of_status(long status) {
  if (status == 404) return ErrorKind::not_found;
  if (status == 429 || status >= 500) return ErrorKind::retryable;
  return ErrorKind::permanent;
}

// The status alone decides the ErrorKind. When the body parses as an error document, its Code and
// Message fill code and detail; otherwise both stay empty and text() shows only the status.
Failure service_failure(const http::Response& response) {
  Failure failure{FailureKind::service, {}, response.status, {}, kind_of_status(response.status)};
  if (auto reply = parse_error_reply(response.body)) {
    failure.code = std::move(reply->code);
    failure.detail = std::move(reply->message);
  }
  return failure;
}

}  // namespace

std::string_view Failure::kind_text() const {
  switch (kind) {
    case FailureKind::construction:
      return "failed to construct request";
    case FailureKind::timeout:
      return "request has timed out";
    case FailureKind::dispatch:
      return "dispatch failure";
    case FailureKind::response:
      return "response error";
    case FailureKind::service:
      return "service error";
  }
  // Reached only for a value outside the enumerators, which falls back to the dispatch wording.
  return "dispatch failure";
}

// A service failure prints status, then code, then detail, e.g. "service error: 403 Forbidden,
// AccessDenied: Access Denied". The other kinds ignore status and code and add only a non-empty
// detail.
std::string Failure::text() const {
  std::string out(kind_text());
  if (kind == FailureKind::service) {
    out += ": " + http::status_text(status);
    if (!code.empty()) out += ", " + code;
    if (!detail.empty()) out += ": " + detail;
  } else if (!detail.empty()) {
    out += ": " + detail;
  }
  return out;
}

Outcome<Endpoint> resolve_endpoint(const ClientConfig& config) {
  if (config.endpoint) {
    std::string base = *config.endpoint;
    if (std::ranges::any_of(base, [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
      return std::unexpected(
          construction_failure("the endpoint address contains a blank or control character"));
    }
    auto scheme_end = base.find("://");
    if (scheme_end == std::string::npos) {
      // A bare host name is meant as the secure address, never as plain HTTP.
      base.insert(0, "https://");
      // Five is the length of "https", so scheme_end again points at the "://" that was just
      // inserted.
      scheme_end = 5;
    }
    auto scheme = lower(std::string_view(base).substr(0, scheme_end));
    if (scheme != "http" && scheme != "https") {
      return std::unexpected(
          construction_failure("the endpoint address must start with http:// or https://"));
    }
    if (base.find_first_of("?#") != std::string::npos) {
      return std::unexpected(construction_failure("the endpoint address may not have a query or fragment"));
    }
    while (base.size() > scheme_end + 3 && base.back() == '/') base.pop_back();
    if (base.size() == scheme_end + 3 || base[scheme_end + 3] == '/') {
      return std::unexpected(construction_failure("the endpoint address has no host"));
    }
    return Endpoint{std::move(base), true, config.region};
  }
  // Without an endpoint, the region becomes part of the host name, so it must be one host label.
  // An empty region gets its own message.
  if (!is_host_label(config.region)) {
    return std::unexpected(construction_failure(
        config.region.empty() ? "no region is set" : "the region is not a valid region name"));
  }
  // China regions live under their own domain; every other region under amazonaws.com.
  std::string host = "s3." + config.region + ".amazonaws.com";
  if (lower(config.region).starts_with("cn-")) host += ".cn";
  return Endpoint{"https://" + host, false, config.region};
}

// The key is encoded with the flag that keeps its '/' separators, as the tests show, while the
// bucket is encoded fully.
std::string request_url(const Endpoint& endpoint, std::string_view bucket, std::string_view key,
                        std::string_view canonical_query) {
  std::string url;
  if (bucket.empty()) {
    url = endpoint.base + "/";
  } else if (!endpoint.path_style && virtual_host_bucket(bucket)) {
    auto host_start = endpoint.base.find("://") + 3;
    url = endpoint.base.substr(0, host_start) + std::string(bucket) + "." + endpoint.base.substr(host_start) +
          "/" + http::url_encode(key, true);
  } else {
    url = endpoint.base + "/" + http::url_encode(bucket);
    if (!key.empty()) url += "/" + http::url_encode(key, true);
  }
  if (!canonical_query.empty()) url += "?" + std::string(canonical_query);
  return url;
}

// Takes the query by copy and encodes it in place, then sorts the encoded pairs by name and then
// by value. For example, {"a","2"},{"a","1"},{"uploads",""} gives "a=1&a=2&uploads=". An empty
// query gives "", so request_url adds no '?'.
std::string canonical_query(Query query) {
  for (auto& [name, value] : query) {
    name = http::url_encode(name);
    value = http::url_encode(value);
  }
  std::ranges::sort(query);
  std::string out;
  for (const auto& [name, value] : query) {
    if (!out.empty()) out += '&';
    out += name + "=" + value;
  }
  return out;
}

// endpoint_ is declared after config_, so it is built from the moved-in member, not from the
// moved-from parameter.
Client::Client(ClientConfig config) : config_(std::move(config)), endpoint_(resolve_endpoint(config_)) {}

Outcome<http::Response> Client::send(std::string_view method, std::string_view bucket, std::string_view key,
                                     const Query& query, const std::optional<http::ByteRange>& range) const {
  // Checked first, so a bad region or endpoint is reported before any argument error.
  if (!endpoint_) return std::unexpected(endpoint_.error());
  // An empty bucket is allowed only for a GET with no key, i.e. ListBuckets.
  if (bucket.empty() && (!key.empty() || method != "GET"))
    return std::unexpected(construction_failure("no bucket is named"));
  // The path is sent as is, so the server would resolve "." or ".." away and read the key's first
  // segment as the bucket.
  if (bucket == "." || bucket == "..")
    return std::unexpected(
        construction_failure("the bucket name " + std::string(bucket) + " names no bucket"));
  http::Request request;
  request.method = std::string(method);
  request.url = request_url(*endpoint_, bucket, key, canonical_query(query));
  // Keys may hold "." and ".." segments; collapsing them would address another object.
  request.path_as_is = true;
  request.headers = {{"x-amz-content-sha256", std::string(kEmptyPayloadSha256)}};
  if (range) {
    request.range = range;
    // Room for the range, or for an error reply to a short one.
    request.max_body =
        std::max<std::size_t>(static_cast<std::size_t>(range->last - range->first + 1), 64u << 10);
  }
  request.aws_sigv4 =
      http::AwsSigV4{endpoint_->signing_region, "s3", config_.access_key_id, config_.secret_access_key};
  request.cancel = config_.cancel;
  auto response = http::perform_detailed(request);
  if (!response) return std::unexpected(transport_failure(response.error()));
  // Any status outside 200 to 299, 3xx included, becomes a service failure.
  if (response->status < 200 || response->status > 299) return std::unexpected(service_failure(*response));
  return std::move(*response);
}

Outcome<std::vector<Bucket>> Client::list_buckets() const {
  auto response = send("GET", {}, {}, {});
  if (!response) return std::unexpected(std::move(response.error()));
  auto buckets = parse_bucket_list(response->body);
  if (!buckets) {
    return std::unexpected(Failure{FailureKind::response,
                                   "the reply to ListBuckets is not a bucket list for url (" +
                                       http::url_for_errors(response->effective_url) + ")",
                                   response->status,
                                   {},
                                   ErrorKind::permanent});
  }
  return std::move(*buckets);
}

Outcome<ObjectPage> Client::list_objects_v2(std::string_view bucket,
                                            const std::optional<std::string>& continuation_token,
                                            std::optional<unsigned> max_keys) const {
  // send would accept an empty bucket for a keyless GET and list the buckets instead.
  if (bucket.empty()) return std::unexpected(construction_failure("no bucket is named"));
  Query query = {{"list-type", "2"}};
  if (continuation_token) query.emplace_back("continuation-token", *continuation_token);
  if (max_keys) query.emplace_back("max-keys", std::to_string(*max_keys));
  auto response = send("GET", bucket, {}, query);
  if (!response) return std::unexpected(std::move(response.error()));
  auto page = parse_object_page(response->body);
  if (!page) {
    return std::unexpected(Failure{FailureKind::response,
                                   "the reply to ListObjectsV2 is not an object list for url (" +
                                       http::url_for_errors(response->effective_url) + ")",
                                   response->status,
                                   {},
                                   ErrorKind::permanent});
  }
  return std::move(*page);
}

Outcome<std::string> Client::get_object_range(std::string_view bucket, std::string_view key,
                                              http::ByteRange range) const {
  if (key.empty()) return std::unexpected(construction_failure("no object key is named"));
  if (range.last < range.first) return std::unexpected(construction_failure("the byte range is empty"));
  auto response = send("GET", bucket, key, {}, range);
  if (!response) return std::unexpected(std::move(response.error()));
  // The HTTP layer has checked a 206 reply's length; a 200 is the whole object, usable only when that is
  // exactly the range.
  const std::uint64_t asked = range.last - range.first + 1;
  // A 200 is used only when the range starts at 0 and the body is exactly the asked length, e.g.
  // range 0 to 20 of a 21-byte object.
  if (response->status == 206 ||
      (response->status == 200 && range.first == 0 && response->body.size() == asked)) {
    return std::move(response->body);
  }
  return std::unexpected(Failure{FailureKind::response,
                                 "the reply to GetObject is not the byte range asked for (" +
                                     std::to_string(response->body.size()) + " bytes instead of " +
                                     std::to_string(asked) + ")",
                                 response->status,
                                 {},
                                 ErrorKind::retryable});
}

Outcome<void> Client::delete_object(std::string_view bucket, std::string_view key) const {
  // An empty key would make this DeleteBucket.
  if (key.empty()) return std::unexpected(construction_failure("no object key is named"));
  // Any 2xx counts as deleted, and the body is not read.
  auto response = send("DELETE", bucket, key, {});
  if (!response) return std::unexpected(std::move(response.error()));
  return {};
}

}  // namespace qd::s3
