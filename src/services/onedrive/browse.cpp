#include "services/onedrive/browse.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/runtime/utf8.h"

namespace qd::services::onedrive {

using requests::member;
using requests::text_member;
using requests::unsigned_member;

constexpr std::string_view kService = "OneDrive";
constexpr std::string_view kQuery = "$top=200&$select=id,name,size,folder,file,lastModifiedDateTime";

Result<std::string> item_children_url(std::string_view folder_id, std::string_view query) {
  if (folder_id == "." || folder_id == "..") return fail("Invalid OneDrive folder id: " + std::string(folder_id));
  return std::string(kGraphOrigin) + "/v1.0/me/drive/items/" + http::url_encode(folder_id) + "/children?" +
         std::string(query);
}

Result<std::string> children_url(const std::optional<std::string>& folder_id) {
  if (!folder_id) return std::string(kGraphOrigin) + "/v1.0/me/drive/root/children?" + std::string(kQuery);
  return item_children_url(*folder_id, kQuery);
}

bool is_graph_link(std::string_view url) {
  if (!url.starts_with(kGraphOrigin) || !url.substr(kGraphOrigin.size()).starts_with('/')) return false;
  return std::none_of(url.begin(), url.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

CloudItem read_entry(const nlohmann::json& entry) {
  CloudItem item;
  const auto* folder = member(entry, "folder");
  item.is_folder = folder && folder->is_object();
  item.id = text_member(entry, "id").value_or("");
  item.name = text_member(entry, "name").value_or("Unnamed");
  item.size_bytes = unsigned_member(entry, "size").value_or(0);
  if (item.is_folder) {
    const auto count = unsigned_member(*folder, "childCount");
    if (count && *count <= std::numeric_limits<std::uint32_t>::max()) {
      item.item_count = static_cast<std::uint32_t>(*count);
    }
    item.mime_type = "folder";
  } else {
    const auto* file = member(entry, "file");
    item.mime_type = (file ? text_member(*file, "mimeType") : std::nullopt).value_or("file");
  }
  item.modified = std::string(utf8::first_chars(text_member(entry, "lastModifiedDateTime").value_or(""), 10));
  return item;
}

Result<std::vector<CloudItem>> list_folder(std::string_view access_token,
                                           const std::optional<std::string>& folder_id,
                                           const requests::NextPagePass& next_page) {
  auto url = children_url(folder_id);
  if (!url) return std::unexpected(url.error());
  http::Request request;
  request.url = std::move(*url);
  request.bearer = std::string(access_token);
  std::vector<CloudItem> items;
  auto done = requests::follow_pages(
      request, kService, next_page, [&](const nlohmann::json& reply) -> Result<std::optional<http::Request>> {
        for (const auto& entry : requests::array_member(reply, "value")) items.push_back(read_entry(entry));
        const auto next = text_member(reply, "@odata.nextLink");
        if (!next) return std::nullopt;
        if (!is_graph_link(*next)) {
          return fail(std::string(kService) + " list error: the next page is not on Microsoft Graph");
        }
        request.url = *next;
        return request;
      });
  if (!done) return std::unexpected(done.error());
  return items;
}

}  // namespace qd::services::onedrive
