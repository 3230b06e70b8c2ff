#pragma once
// A small Azure Blob Storage client over the HTTP layer, authorized with the account's shared key.
// Blocking; call it from a task. Listings are read page by page with the service's markers.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/azure/shared_key.h"
#include "platform/http/http.h"
#include "platform/runtime/error.h"

namespace qd::azure {

struct Credential {
  std::string account;
  std::string key;  // base64, as the portal shows it
};

// The account's Blob service in the public cloud: "https://{account}.blob.core.windows.net". Fails when the
// name is not a storage account name (3 to 24 lower-case letters and digits), since it becomes the host.
Result<std::string> public_blob_endpoint(std::string_view account);

struct Container {
  std::string name;
};

struct ContainerPage {
  std::vector<Container> containers;
  std::optional<std::string> next_marker;  // none on the last page
};

// An EnumerationResults document of a container listing; nullopt when the body is not one.
std::optional<ContainerPage> parse_container_page(std::string_view body);

// One blob of a flat listing, each property as the reply gives it.
struct BlobItem {
  std::string name;  // decoded when the service sent it percent-encoded
  std::optional<std::uint64_t> content_length;
  std::optional<std::string> last_modified;  // the service's HTTP date ("Tue, 05 Mar 2024 09:05:03 GMT")
};

struct BlobPage {
  std::vector<BlobItem> blobs;             // virtual-folder prefixes are left out
  std::optional<std::string> next_marker;  // none on the last page
};

// An EnumerationResults document of a blob listing; nullopt when the body is not one.
std::optional<BlobPage> parse_blob_page(std::string_view body);

// The longest reply body an error text quotes; the rest is cut off at a character boundary.
inline constexpr std::size_t kErrorBodyLimit = 1024;
// The longest error text as a whole (the reply's headers are cut off beyond it).
inline constexpr std::size_t kErrorTextLimit = 4096;

// The client's description of a refused request:
// HttpError { Status: 403, Error Code: AuthenticationFailed, Body: "...", Headers: [ name:value, ... ] }
// The error code is the x-ms-error-code header, else the <Code> of the body, else "<unknown error code>".
// Only the reply is described, never the request; `redact` (the request's signature, which some services
// quote back in the body) is replaced by "[redacted]". The body and the whole text are bounded (above) and
// made valid UTF-8.
std::string http_error_text(const http::Response& response, std::string_view redact = {});

class BlobClient {
 public:
  // endpoint: the base address of the account's Blob service, such as public_blob_endpoint()'s or an
  // emulator's path-style "http://127.0.0.1:10000/devstoreaccount1". While `cancel` (may be null) is set,
  // every request is cut off, or not sent, and fails with kind cancelled.
  BlobClient(Credential credential, std::string endpoint, const std::atomic<bool>* cancel = nullptr);

  // One page of the account's containers, starting at marker (none: the first page). max_results none
  // leaves the page size to the service (up to 5000).
  Result<ContainerPage> list_containers(const std::optional<std::string>& marker = std::nullopt,
                                        std::optional<unsigned> max_results = std::nullopt) const;

  // One page of a flat listing of every blob of the container (no prefix, no delimiter).
  Result<BlobPage> list_blobs(std::string_view container, const std::optional<std::string>& marker,
                              std::optional<unsigned> max_results = std::nullopt) const;

  // Get Blob of the inclusive byte range: exactly those bytes, or an error when the reply carries anything
  // else.
  Result<std::string> get_blob_range(std::string_view container, std::string_view blob,
                                     http::ByteRange range) const;

  // Delete Blob with the service's default options.
  Result<void> delete_blob(std::string_view container, std::string_view blob) const;

 private:
  // One signed request with an empty body to the service path (unencoded, relative to the endpoint; empty
  // for the account itself), sent with its "." and ".." segments as they are. A 2xx reply is returned; any
  // other status is an error with http_error_text.
  Result<http::Response> send(std::string_view method, std::string_view path, const Query& query,
                              const std::optional<http::ByteRange>& range = std::nullopt) const;

  // A listing request ("comp=list" with the marker and page size) to the account or a container.
  Result<http::Response> send_listing(std::string_view path, Query query,
                                      const std::optional<std::string>& marker,
                                      std::optional<unsigned> max_results) const;

  Credential credential_;
  std::string endpoint_;
  const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace qd::azure
