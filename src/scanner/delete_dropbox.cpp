/*
 * Sends one Dropbox deletion. The path must be non-empty UTF-8; it is put into a JSON body and
 * POSTed with the bearer token through run_rest_delete. That call also gets this file's error
 * texts and a test that recognises the service's not-found reply: a 409 whose error_summary starts
 * with "path_lookup/not_found".
 */
#include "scanner/delete_dropbox.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/runtime/utf8.h"

namespace qd::scanner {
namespace {

constexpr AttemptTexts kDropboxTexts{"Failed to connect to Dropbox API for deletion", "Dropbox API error: HTTP "};

bool is_path_not_found(const http::Response& reply) {
  if (reply.status != 409) return false;
  // With exceptions off, a body that is not JSON parses to a discarded value, which is_object()
  // rejects, so a garbled 409 is an ordinary failure instead of a throw.
  const auto body = nlohmann::json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return false;
  const auto summary = body.find("error_summary");
  return summary != body.end() && summary->is_string() &&
         summary->get_ref<const std::string&>().starts_with("path_lookup/not_found");
}

}  // namespace

Result<void> delete_dropbox_entry(std::string_view path, std::string_view access_token,
                                  const Throttle& throttle) {
  // nlohmann's dump() throws on invalid UTF-8 by default, so such a path is refused here before
  // any request is built.
  if (path.empty() || !utf8::is_valid(path)) return invalid_item_id("Dropbox", path);
  http::Request request;
  request.method = "POST";
  request.url = std::string(kDropboxDeleteUrl);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = nlohmann::json{{"path", path}}.dump();
  request.bearer = std::string(access_token);
  return run_rest_delete([&] { return http::perform(request); }, kDropboxTexts, throttle, is_path_not_found);
}

}  // namespace qd::scanner
