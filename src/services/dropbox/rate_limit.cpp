#include "services/dropbox/rate_limit.h"

#include <nlohmann/json.hpp>

#include "requests/replies.h"

namespace qd::services::dropbox {
namespace {

// Errors are unions written as {".tag": name, name: {".tag": ...}}; a reply nests them only a few deep.
bool holds_tag(const nlohmann::json& value, std::string_view tag, int depth) {
  if (!value.is_object() || depth > 8) return false;
  if (requests::text_member(value, ".tag") == tag) return true;
  for (const auto& [key, inner] : value.items()) {
    if (holds_tag(inner, tag, depth + 1)) return true;
  }
  return false;
}

}  // namespace

bool is_rate_limit(const http::Response& reply) {
  if (reply.status != 409) return false;
  const auto body = requests::parse_reply(reply.body);
  const auto* error = requests::member(body, "error");
  return error && holds_tag(*error, "too_many_write_operations", 0);
}

}  // namespace qd::services::dropbox
