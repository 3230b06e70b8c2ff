#pragma once
// Following a JSON service's browse listing page by page: one page request with the common checks, the
// bounds of following a continuation, and the readers of a page's array and boolean members.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "requests/replies.h"
#include "platform/http/http.h"
#include "platform/runtime/error.h"

namespace qd::requests {

// A listing follows its service's continuation for at most this many pages; a folder that needs more
// fails instead of showing a part of it as if it were all.
inline constexpr std::size_t kMaxBrowsePages = 100;

// Made before every request of a listing after its first one: the request throttle in the product (the
// engine makes the pass before the first request itself).
using NextPagePass = std::function<void()>;

// One page of a JSON listing. Fails with the HTTP client's failure description when no reply came, with
// "{service} list error: {body}" for a status outside 200 to 299 (the body as sent, the status left out),
// and with the decoding description when a 2xx body is not JSON.
inline Result<nlohmann::json> fetch_browse_page(const http::Request& request, std::string_view service) {
  auto response = http::perform(request);
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299) {
    return fail(status_kind(response->status), std::string(service) + " list error: " + response->body);
  }
  auto reply = parse_reply(response->body);
  if (reply.is_discarded()) return fail(http::decode_error_text(request.url));
  return reply;
}

// The failure of a folder whose continuation goes on past kMaxBrowsePages.
inline std::unexpected<Error> too_many_pages(std::string_view service) {
  return fail(std::string(service) + " list error: the folder holds more entries than " +
              std::to_string(kMaxBrowsePages) + " pages of the listing; it cannot be shown whole");
}

// Reads a listing page by page: sends `request`, hands each reply to `step`, which takes its entries and
// gives the next page's request or none at the end. `next_page` is made before every request after the
// first. Fails with the first page's failure, or with too_many_pages after kMaxBrowsePages replies that
// all asked for more.
using PageStep = std::function<Result<std::optional<http::Request>>(const nlohmann::json& reply)>;
inline Result<void> follow_pages(http::Request request, std::string_view service,
                                 const NextPagePass& next_page, const PageStep& step) {
  for (std::size_t page = 0; page < kMaxBrowsePages; ++page) {
    if (page > 0 && next_page) next_page();
    auto reply = fetch_browse_page(request, service);
    if (!reply) return std::unexpected(reply.error());
    auto next = step(*reply);
    if (!next) return std::unexpected(next.error());
    if (!*next) return {};
    request = std::move(**next);
  }
  return too_many_pages(service);
}

// The elements of an array member, or none when it is missing or not an array.
inline const nlohmann::json& array_member(const nlohmann::json& value, std::string_view key) {
  static const nlohmann::json kEmpty = nlohmann::json::array();
  const auto* m = member(value, key);
  return m && m->is_array() ? *m : kEmpty;
}

// A JSON boolean member, else none.
inline std::optional<bool> bool_member(const nlohmann::json& value, std::string_view key) {
  const auto* m = member(value, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

}  // namespace qd::requests
