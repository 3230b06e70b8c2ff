#include "services/mega/delete.h"

#include "logger/activity_log.h"
#include "services/delete_role.h"
#include "services/mega/session.h"

namespace qd::services::mega {

Result<std::uint64_t> delete_mega_items(std::string_view token, const std::vector<std::string>& items,
                                        qd::mega::ClientOptions options, const DeletedItem& deleted_item) {
  const auto credential = split_session_token(token);
  if (!credential) return fail("Invalid Mega session credentials");
  auto session = open_session(credential->email, credential->password, std::move(options));
  if (!session) return std::unexpected(std::move(session.error()));
  const qd::mega::Node* bin = session->tree.rubbish_bin();
  const std::string bin_handle = bin ? bin->handle : std::string();

  std::uint64_t deleted = 0;
  const auto item_failure = [&](std::string text) {
    return std::unexpected(
        with_deleted_count(Error{ErrorKind::permanent, std::move(text), {}}, deleted, items.size()));
  };
  for (const auto& id : items) {
    const qd::mega::Node* node = session->tree.find(id);
    if (!node) {
      logger::log_event(logger::catalog::kMegaDelete, "Node not found: " + id);
      continue;
    }
    // The scan reports files only; anything else would take a whole folder, or the drive, with it.
    if (node->kind != qd::mega::NodeKind::file) return item_failure("Mega delete refused: " + id + " is not a file");
    if (!bin_handle.empty()) {
      if (auto moved = session->client.move(node->handle, bin_handle); !moved) {
        return item_failure("Mega move to trash failed: " + moved.error().text);
      }
    } else if (auto removed = session->client.remove(node->handle); !removed) {
      return item_failure("Mega delete failed: " + removed.error().text);
    }
    ++deleted;
    if (deleted_item) deleted_item(id);
  }
  return deleted;
}

Result<std::uint64_t> delete_items(std::string_view access_token, const std::vector<std::string>& items,
                                   const DeletedItem& deleted) {
  return delete_mega_items(access_token, items, {}, deleted);
}

}  // namespace qd::services::mega
