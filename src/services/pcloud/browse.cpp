#include "services/pcloud/browse.h"

#include <algorithm>

#include "requests/paging.h"
#include "services/pcloud/oauth.h"

namespace qd::services::pcloud {

using requests::member;
using requests::text_member;
using requests::unsigned_member;

namespace {

bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool names_root(std::string_view id) {
  while (!id.empty() && is_ascii_white_space(id.front())) id.remove_prefix(1);
  while (!id.empty() && is_ascii_white_space(id.back())) id.remove_suffix(1);
  return id.empty() || id == "/";
}

}  // namespace

bool is_decimal_id(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
}

std::unexpected<Error> invalid_folder_id(std::string_view id) {
  return fail("Invalid pCloud folder id: " + std::string(id));
}

Result<std::string> listfolder_url(std::string_view access_token,
                                   const std::optional<std::string>& folder_id) {
  std::string folder = "0";
  if (folder_id && !names_root(*folder_id)) {
    if (!is_decimal_id(*folder_id)) return invalid_folder_id(*folder_id);
    folder = *folder_id;
  }
  const std::string_view host = has_eu_prefix(access_token) ? kEuHost : kUsHost;
  return "https://" + std::string(host) + "/listfolder?folderid=" + folder;
}

CloudItem read_entry(const nlohmann::json& entry) {
  CloudItem item;
  item.is_folder = requests::bool_member(entry, "isfolder") == true;
  const auto id = unsigned_member(entry, item.is_folder ? "folderid" : "fileid");
  item.id = id ? std::to_string(*id) : "0";
  item.name = text_member(entry, "name").value_or("Unnamed");
  item.size_bytes = unsigned_member(entry, "size").value_or(0);
  item.mime_type = item.is_folder ? "folder" : text_member(entry, "contenttype").value_or("file");
  item.modified = text_member(entry, "modified").value_or("");
  return item;
}

Result<std::vector<CloudItem>> list_folder(std::string_view access_token,
                                           const std::optional<std::string>& folder_id) {
  auto url = listfolder_url(access_token, folder_id);
  if (!url) return std::unexpected(url.error());
  http::Request request;
  request.url = std::move(*url);
  request.bearer = std::string(strip_eu_prefix(access_token));
  auto reply = requests::fetch_browse_page(request, "pCloud");
  if (!reply) return std::unexpected(reply.error());
  if (const auto result = requests::signed_member(*reply, "result"); result && *result != 0) {
    return fail("pCloud API error: " + text_member(*reply, "error").value_or("Unknown pCloud error"));
  }
  std::vector<CloudItem> items;
  const auto* metadata = member(*reply, "metadata");
  if (!metadata) return items;
  for (const auto& entry : requests::array_member(*metadata, "contents")) items.push_back(read_entry(entry));
  return items;
}

}  // namespace qd::services::pcloud
