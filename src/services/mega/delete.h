#pragma once
// The MEGA branch of delete_items: one log-in and one tree fetch, then each id in order, moved to the
// rubbish bin or, for an account without one, deleted permanently.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mega/client.h"
#include "platform/runtime/error.h"
#include "services/delete_role.h"

namespace qd::services::mega {

// Gives the number of items moved or deleted. An id the tree does not hold is logged ("Mega Delete",
// "Node not found: {id}") and skipped. Only file nodes are touched: an id naming a folder, the root, the
// inbox or the rubbish bin fails with "Mega delete refused: {id} is not a file". Fails with "Invalid Mega
// session credentials" (no "::"), "Mega login failed: {}", the client's text for the tree, "Mega move to
// trash failed: {}" or "Mega delete failed: {}"; an item's failure also says how many were deleted before.
// `deleted`, when set, is told each id moved or deleted.
Result<std::uint64_t> delete_mega_items(std::string_view token, const std::vector<std::string>& items,
                                        qd::mega::ClientOptions options = {},
                                        const DeletedItem& deleted = {});

// The role's whole-list run: delete_mega_items with the client's default options.
Result<std::uint64_t> delete_items(std::string_view access_token, const std::vector<std::string>& items,
                                   const DeletedItem& deleted);

}  // namespace qd::services::mega
