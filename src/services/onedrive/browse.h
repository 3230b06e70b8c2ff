#pragma once
// The browse listing of OneDrive: the direct children of one folder for the file browser, through
// Microsoft Graph, over as many pages as the service splits them into.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "requests/paging.h"
#include "records/records.h"
#include "platform/runtime/error.h"

namespace qd::services::onedrive {

inline constexpr std::string_view kGraphOrigin = "https://graph.microsoft.com";

// The first page's address: the root's children without a folder id, else the item's children with the
// id percent-encoded as one path segment; 200 entries per page and the fields read below. Fails with
// "Invalid OneDrive folder id: {id}" for "." and "..", which a URL path would resolve.
Result<std::string> children_url(const std::optional<std::string>& folder_id);

// "{origin}/v1.0/me/drive/items/{id}/children?{query}" with the id percent-encoded as one path segment;
// fails with "Invalid OneDrive folder id: {id}" for "." and "..", which a URL path would resolve.
Result<std::string> item_children_url(std::string_view folder_id, std::string_view query);

// Whether a next-page link stays on Microsoft Graph: it begins with the Graph origin and "/" and holds no
// blank or control character, so the token is never sent to another host and no header can be forged.
bool is_graph_link(std::string_view url);

// One entry of the reply's "value" as an item, `size` left for the engine.
CloudItem read_entry(const nlohmann::json& entry);

// Every child of the folder, in the service's order, following "@odata.nextLink" for up to
// requests::kMaxBrowsePages pages (`next_page` is made before each page after the first). A next link that
// leaves Microsoft Graph is refused, so the token is never sent elsewhere. Fails with the HTTP client's
// failure description, "OneDrive list error: {body}", or the too-many-pages text.
Result<std::vector<CloudItem>> list_folder(std::string_view access_token,
                                           const std::optional<std::string>& folder_id,
                                           const requests::NextPagePass& next_page);

}  // namespace qd::services::onedrive
