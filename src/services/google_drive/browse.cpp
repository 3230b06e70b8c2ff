#include "services/google_drive/browse.h"

#include "platform/runtime/utf8.h"

namespace qd::services::google_drive {

using requests::bool_member;
using requests::member;
using requests::text_member;

constexpr std::string_view kService = "Google Drive";

std::string children_query(const std::optional<std::string>& folder_id) {
  std::string escaped;
  for (char c : folder_id.value_or("root")) {
    if (c == '\\' || c == '\'') escaped += '\\';
    escaped += c;
  }
  return "'" + escaped + "' in parents and trashed=false";
}

std::string files_page_url(const std::optional<std::string>& folder_id, std::string_view page_token) {
  std::string url = std::string(kFilesUrl) + "?q=" + http::url_encode(children_query(folder_id)) +
                    "&fields=nextPageToken,files(id,name,mimeType,size,modifiedTime,parents,ownedByMe,shared,"
                    "owners,sharingUser,driveId)&orderBy=folder,name&pageSize=200&supportsAllDrives=true"
                    "&includeItemsFromAllDrives=true";
  if (!page_token.empty()) url += "&pageToken=" + http::url_encode(page_token);
  return url;
}

CloudItem read_entry(const nlohmann::json& entry) {
  CloudItem item;
  const auto mime = text_member(entry, "mimeType");
  item.is_folder = mime == kFolderMimeType;
  item.id = text_member(entry, "id").value_or("");
  item.name = text_member(entry, "name").value_or("Unnamed");
  item.size_bytes = requests::parse_unsigned_decimal(text_member(entry, "size").value_or("")).value_or(0);
  item.mime_type = mime.value_or("");
  item.modified = std::string(utf8::first_chars(text_member(entry, "modifiedTime").value_or(""), 10));
  item.owned_by_me = bool_member(entry, "ownedByMe");
  item.is_shared = bool_member(entry, "shared");
  if (const auto* owners = member(entry, "owners"); owners && owners->is_array() && !owners->empty()) {
    item.owner_email = text_member(owners->front(), "emailAddress");
  }
  if (const auto* sharing = member(entry, "sharingUser")) {
    item.sharing_user = text_member(*sharing, "emailAddress");
    if (!item.sharing_user) item.sharing_user = text_member(*sharing, "displayName");
  }
  item.is_team_drive = text_member(entry, "driveId").has_value();
  return item;
}

Result<std::vector<CloudItem>> list_folder(std::string_view access_token,
                                           const std::optional<std::string>& folder_id,
                                           const requests::NextPagePass& next_page) {
  http::Request request;
  request.url = files_page_url(folder_id, "");
  request.bearer = std::string(access_token);
  std::vector<CloudItem> items;
  auto done = requests::follow_pages(request, kService, next_page,
                                 [&](const nlohmann::json& reply) -> Result<std::optional<http::Request>> {
                                   for (const auto& entry : requests::array_member(reply, "files")) {
                                     items.push_back(read_entry(entry));
                                   }
                                   const std::string token = text_member(reply, "nextPageToken").value_or("");
                                   if (token.empty()) return std::nullopt;
                                   request.url = files_page_url(folder_id, token);
                                   return request;
                                 });
  if (!done) return std::unexpected(done.error());
  return items;
}

}  // namespace qd::services::google_drive
