#pragma once
// The browse listing of Dropbox: the direct children of one folder for the file browser, following the
// service's cursor until it has no more.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "requests/paging.h"
#include "records/records.h"
#include "platform/runtime/error.h"

namespace qd::services::dropbox {

inline constexpr std::string_view kListFolderUrl = "https://api.dropboxapi.com/2/files/list_folder";
inline constexpr std::string_view kListFolderContinueUrl =
    "https://api.dropboxapi.com/2/files/list_folder/continue";

// The JSON body of the first request: "path" (the folder id, "" for the root), then "recursive",
// "include_media_info", "include_deleted" and "include_has_explicit_shared_members", all false.
std::string list_folder_body(const std::optional<std::string>& folder_id);

// A POST of the JSON `body` to `url` with the token as bearer, as every listing request of the service.
http::Request post_json(std::string_view url, std::string_view access_token, std::string body);

// The JSON body of a continuation request: {"cursor": cursor}.
std::string continue_body(std::string_view cursor);

// One entry of the reply's "entries" as an item, `size` left for the engine.
CloudItem read_entry(const nlohmann::json& entry);

// Every child of the folder, in the service's order: list_folder, then list_folder/continue with the
// reply's "cursor" while "has_more" is true, for up to requests::kMaxBrowsePages pages (`next_page` is made
// before each page after the first). Fails with the HTTP client's failure description, "Dropbox list
// error: {body}", a reply that asks for more without a cursor, or the too-many-pages text.
Result<std::vector<CloudItem>> list_folder(std::string_view access_token,
                                           const std::optional<std::string>& folder_id,
                                           const requests::NextPagePass& next_page);

}  // namespace qd::services::dropbox
