#pragma once
// The browse listing of MEGA: the direct children of one folder for the file browser, read from the
// account's whole node tree after a fresh log-in.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "platform/mega/client.h"
#include "platform/runtime/error.h"

namespace qd::services::mega {

// The children of `folder_id` in the tree's order. The root is listed for none, "", "root" in any letter
// case or the handle of a root node; its children are the nodes whose parent is empty, "root" or a root
// handle, so the rubbish bin's contents are not among them. The root, inbox and rubbish-bin nodes are never
// listed. `size` is left for the engine; `mime_type` is empty; `modified` is the node's UTC date.
// Fails with "Invalid mega credentials in session" for a token without "::" (split at the first "::"),
// "Mega login failed: {}" or the client's text.
Result<std::vector<CloudItem>> list_mega_folder(std::string_view token, const std::optional<std::string>& folder_id,
                                                qd::mega::ClientOptions options = {});

// The listing over an already fetched tree.
std::vector<CloudItem> list_tree_folder(const qd::mega::NodeTree& tree, const std::optional<std::string>& folder_id);

}  // namespace qd::services::mega
