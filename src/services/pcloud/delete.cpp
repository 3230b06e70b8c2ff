/*
 * Deletes one pCloud file by its id. delete_item first checks that the id is decimal digits, then
 * takes the host order and the token to send from host_order (api.h). It calls delete_file_on on
 * the first host, and on the second host only if the first attempt fails. delete_file_on turns
 * each kind of failure into an error kind a caller can act on: no reply, a status outside 2xx, or
 * a JSON reply whose "result" is not 0.
 */
#include "services/pcloud/delete.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "services/pcloud/api.h"

namespace qd::services::pcloud {
namespace {

// pCloud's result code for a missing file. Only this code maps to ErrorKind::not_found; every
// other non-zero result is permanent.
constexpr long kFileNotFound = 2009;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

Result<void> delete_file_on(std::string_view base, std::string_view access_token, std::string_view file_id) {
  http::Request request;
  request.url = std::string(base) + "/deletefile?access_token=" + http::url_encode(access_token) +
                "&fileid=" + std::string(file_id);
  request.bearer = std::string(access_token);
  auto reply = http::perform(request);
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (reply->status < 200 || reply->status > 299) {
    // 429 and any 5xx are reported as retryable, so 503 gives retryable and 404 gives permanent.
    // This function only labels the failure and does not retry.
    return fail(reply->status >= 500 || reply->status == 429 ? ErrorKind::retryable : ErrorKind::permanent,
                "HTTP " + http::status_text(reply->status));
  }
  // The body is parsed without exceptions, so a body that is not JSON gives a discarded value that
  // is not an object. member then yields null for every key, and the failure reads "Unknown error"
  // with kind permanent.
  const auto body = nlohmann::json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
  const auto member = [&](const char* key) -> const nlohmann::json* {
    if (!body.is_object()) return nullptr;
    const auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
  };
  const auto* result = member("result");
  if (result && result->is_number_integer() && result->get<long long>() == 0) return {};
  const auto* error = member("error");
  const bool not_found = result && result->is_number_integer() && result->get<long long>() == kFileNotFound;
  return fail(not_found ? ErrorKind::not_found : ErrorKind::permanent,
              error && error->is_string() ? error->get<std::string>() : std::string("Unknown error"));
}

Result<void> delete_item(std::string_view access_token, std::string_view file_id, const DeletePass&) {
  if (file_id.empty() || !std::all_of(file_id.begin(), file_id.end(), is_digit)) {
    return invalid_item_id("pCloud", file_id);
  }
  const HostOrder hosts = host_order(access_token);
  auto first = delete_file_on(hosts.first_base, hosts.token, file_id);
  if (first) return {};
  auto second = delete_file_on(hosts.second_base, hosts.token, file_id);
  if (second) return {};
  // The kind comes from the second attempt alone. For example, not_found on the first host and
  // permanent on the second gives permanent.
  return fail(second.error().kind,
              "pCloud delete failed: " + first.error().text + " (Fallback: " + second.error().text + ")");
}

}  // namespace qd::services::pcloud
