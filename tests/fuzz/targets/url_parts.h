/*
 * Reads an address through libcurl's URL parser into scheme, host and still-encoded path, giving
 * nothing when libcurl rejects the address or cannot give any one of the three parts.
 */
#pragma once
// An address as libcurl, which sends it, reads it: scheme, host and path (still percent-encoded).
#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

namespace qd::fuzz {

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string path;
};

inline std::optional<UrlParts> url_parts(std::string_view url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<UrlParts> parts;
  if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* path = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
      // The strings are copied here, so the libcurl buffers can be freed just below.
      parts = UrlParts{scheme, host, path};
    }
    // Runs whether or not each get succeeded; a part never set stays null, which curl_free
    // ignores.
    curl_free(scheme);
    curl_free(host);
    curl_free(path);
  }
  curl_url_cleanup(handle);
  return parts;
}

}  // namespace qd::fuzz
