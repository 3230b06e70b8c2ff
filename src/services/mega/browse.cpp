#include "services/mega/browse.h"

#include <unordered_set>

#include "services/mega/session.h"

namespace qd::services::mega {

using qd::mega::NodeKind;

std::vector<CloudItem> list_tree_folder(const qd::mega::NodeTree& tree, const std::optional<std::string>& folder_id) {
  std::unordered_set<std::string> roots;
  for (const auto& node : tree.nodes()) {
    if (node.kind == NodeKind::root) roots.insert(node.handle);
  }
  if (const auto* drive = tree.cloud_drive()) roots.insert(drive->handle);
  const bool root_mode = !folder_id || folder_id->empty() || is_root_word(*folder_id) || roots.contains(*folder_id);

  std::vector<CloudItem> items;
  for (const auto& node : tree.nodes()) {
    if (node.kind == NodeKind::root || node.kind == NodeKind::inbox || node.kind == NodeKind::trash) continue;
    const std::string parent = node.parent.value_or(std::string());
    const bool listed = root_mode ? parent.empty() || is_root_word(parent) || roots.contains(parent)
                                  : parent == *folder_id;
    if (!listed) continue;
    CloudItem item;
    item.id = node.handle;
    item.name = node.name;
    item.is_folder = node.kind == NodeKind::folder;
    item.size_bytes = node.kind == NodeKind::file ? node.size : 0;
    item.modified = utc_date(node.modified);
    items.push_back(std::move(item));
  }
  return items;
}

Result<std::vector<CloudItem>> list_mega_folder(std::string_view token, const std::optional<std::string>& folder_id,
                                                qd::mega::ClientOptions options) {
  const auto credential = split_session_token(token);
  if (!credential) return fail("Invalid mega credentials in session");
  auto session = open_session(credential->email, credential->password, std::move(options));
  if (!session) return std::unexpected(std::move(session.error()));
  return list_tree_folder(session->tree, folder_id);
}

}  // namespace qd::services::mega
