#include "services/dropbox/delete.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/runtime/utf8.h"
#include "services/dropbox/rate_limit.h"

namespace qd::services::dropbox {
namespace {

bool is_path_not_found(const http::Response& reply) {
  if (reply.status != 409) return false;
  const auto body = nlohmann::json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return false;
  const auto summary = body.find("error_summary");
  return summary != body.end() && summary->is_string() &&
         summary->get_ref<const std::string&>().starts_with("path_lookup/not_found");
}

}  // namespace

Result<void> delete_item(std::string_view access_token, std::string_view path, const DeletePass& pass) {
  if (path.empty() || !utf8::is_valid(path)) return invalid_item_id("Dropbox", path);
  RestDeletion deletion{.connection_text = "Failed to connect to Dropbox API for deletion",
                        .status_prefix = "Dropbox API error: HTTP ",
                        .gone = is_path_not_found,
                        .rate_limited = is_rate_limit};
  deletion.request.method = "POST";
  deletion.request.url = std::string(kDeleteUrl);
  deletion.request.headers = {{"Content-Type", "application/json"}};
  deletion.request.body = nlohmann::json{{"path", path}}.dump();
  deletion.request.bearer = std::string(access_token);
  return pass.send_rest(deletion);
}

}  // namespace qd::services::dropbox
