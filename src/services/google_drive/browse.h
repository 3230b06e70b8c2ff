#pragma once
// The browse listing of Google Drive: the direct children of one folder for the file browser, over as many
// pages as the service splits them into.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "requests/paging.h"
#include "records/records.h"
#include "platform/runtime/error.h"

namespace qd::services::google_drive {

inline constexpr std::string_view kFilesUrl = "https://www.googleapis.com/drive/v3/files";
inline constexpr std::string_view kFolderMimeType = "application/vnd.google-apps.folder";
inline constexpr std::string_view kShortcutMimeType = "application/vnd.google-apps.shortcut";
// The prefix of the types of Google's own documents, which Drive stores without file content.
inline constexpr std::string_view kGoogleAppsMimePrefix = "application/vnd.google-apps.";

// The search text for the children of `folder_id` ("root" when none): "'{id}' in parents and
// trashed=false", with "\" and "'" in the id escaped for the query syntax so an id cannot add terms.
std::string children_query(const std::optional<std::string>& folder_id);

// The address of one page: the files endpoint with the encoded query, the fields read below, folders
// first, 200 per page, shared drives included, and the page token after the first page.
std::string files_page_url(const std::optional<std::string>& folder_id, std::string_view page_token);

// One entry of the reply's "files" as an item, `size` left for the engine.
CloudItem read_entry(const nlohmann::json& entry);

// Every child of the folder, in the service's order, following nextPageToken for up to
// requests::kMaxBrowsePages pages (`next_page` is made before each page after the first). Fails with the
// HTTP client's failure description, "Google Drive list error: {body}", or the too-many-pages text.
Result<std::vector<CloudItem>> list_folder(std::string_view access_token,
                                           const std::optional<std::string>& folder_id,
                                           const requests::NextPagePass& next_page);

}  // namespace qd::services::google_drive
