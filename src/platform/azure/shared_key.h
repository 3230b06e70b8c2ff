#pragma once
// Shared Key authorization of the Azure Blob service: the string-to-sign of one request and its HMAC-SHA256
// signature under the account key.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/http.h"

namespace qd::azure {

using Query = std::vector<std::pair<std::string, std::string>>;

// What the signature covers, exactly as the request is sent.
struct SignedRequest {
  std::string_view method;
  std::string_view account;
  std::string_view path;         // the URL path as sent, percent-encoded, starting with "/"
  const Query& query;            // names and values before percent-encoding
  const http::Headers& headers;  // every header the request carries (Content-*, Range, If-*, x-ms-*)
  std::size_t content_length = 0;
};

// The string-to-sign: the verb, the eleven standard header slots (Content-Length empty when 0), the x-ms-*
// headers in lower case and sorted, then "/" + account + path and the query as sorted "name:value" lines
// (names in lower case, repeated values joined with ","). With path-style addresses, as emulators use, the
// path already starts with the account, so the account appears twice.
std::string string_to_sign(const SignedRequest& request);

// "SharedKey {account}:{base64 HMAC-SHA256}" over the string-to-sign, keyed with the base64-decoded account
// key; nullopt when the key is not valid base64.
std::optional<std::string> authorization(std::string_view account, std::string_view account_key,
                                         std::string_view string_to_sign);

// The x-ms-date form of an instant: "Mon, 15 Dec 2025 10:05:14 GMT", in English whatever the locale.
std::string http_date(std::chrono::system_clock::time_point when);

}  // namespace qd::azure
