#include "services/dropbox/browse.h"

#include "platform/runtime/utf8.h"

namespace qd::services::dropbox {

using requests::text_member;
using requests::unsigned_member;

constexpr std::string_view kService = "Dropbox";

http::Request post_json(std::string_view url, std::string_view access_token, std::string body) {
  http::Request request;
  request.method = "POST";
  request.url = std::string(url);
  request.bearer = std::string(access_token);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(body);
  return request;
}

std::string list_folder_body(const std::optional<std::string>& folder_id) {
  nlohmann::ordered_json body;
  body["path"] = folder_id.value_or("");
  body["recursive"] = false;
  body["include_media_info"] = false;
  body["include_deleted"] = false;
  body["include_has_explicit_shared_members"] = false;
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string continue_body(std::string_view cursor) {
  nlohmann::ordered_json body;
  body["cursor"] = cursor;
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CloudItem read_entry(const nlohmann::json& entry) {
  CloudItem item;
  const std::string tag = text_member(entry, ".tag").value_or("file");
  item.is_folder = tag == "folder";
  item.id = text_member(entry, "path_lower").value_or("");
  item.name = text_member(entry, "name").value_or("Unnamed");
  item.size_bytes = unsigned_member(entry, "size").value_or(0);
  item.mime_type = tag;
  item.modified = std::string(utf8::first_chars(text_member(entry, "server_modified").value_or(""), 10));
  return item;
}

Result<std::vector<CloudItem>> list_folder(std::string_view access_token,
                                           const std::optional<std::string>& folder_id,
                                           const requests::NextPagePass& next_page) {
  std::vector<CloudItem> items;
  auto done =
      requests::follow_pages(post_json(kListFolderUrl, access_token, list_folder_body(folder_id)), kService,
                         next_page, [&](const nlohmann::json& reply) -> Result<std::optional<http::Request>> {
                           for (const auto& entry : requests::array_member(reply, "entries"))
                             items.push_back(read_entry(entry));
                           if (requests::bool_member(reply, "has_more") != true) return std::nullopt;
                           const auto cursor = text_member(reply, "cursor");
                           if (!cursor || cursor->empty()) {
                             return fail(std::string(kService) +
                                         " list error: the reply asks for more entries but gives no cursor");
                           }
                           return post_json(kListFolderContinueUrl, access_token, continue_body(*cursor));
                         });
  if (!done) return std::unexpected(done.error());
  return items;
}

}  // namespace qd::services::dropbox
