#pragma once
// One service's row of the service table: its capability row and the operations it offers each engine.
// Every service folder defines its row in operations.cpp; services/table.h gathers them.
#include <optional>

#include "services/account_role.h"
#include "services/capabilities.h"
#include "services/delete_role.h"
#include "services/scan_role.h"

namespace qd::services {

// A capability flag the row states instead of deriving it, where the flag is a decision the fields cannot
// show: an operation that is there but not offered yet (it answers that it comes later). Unset: the flag follows from the fields.
struct StatedCapabilities {
  std::optional<bool> scan = std::nullopt;
  std::optional<bool> deep_hash = std::nullopt;
  std::optional<bool> delete_items = std::nullopt;
};

struct Operations {
  Capabilities caps;
  AccountRole account;
  ScanRole scan;
  DeleteRole remove;
  StatedCapabilities stated = {};
};

// What the row's fields offer: browsing from the account role's browser listing, scanning from the scan
// listing or the node tree, the deep scan's own hash from its ranged reads or the node tree's content
// digest, deletion from an item or whole-list deletion.
inline Capabilities offered_capabilities(const Operations& row) {
  Capabilities caps = row.caps;
  const bool node_tree = row.scan.node_tree.session != nullptr;
  caps.browse = static_cast<bool>(row.account.browse);
  caps.scan = row.scan.list_folder != nullptr || node_tree;
  caps.deep_hash = row.scan.range_reads != nullptr || node_tree;
  caps.delete_items = static_cast<bool>(row.remove.item) || static_cast<bool>(row.remove.whole_list);
  return caps;
}

// The row's capabilities as the engines and tests read them: what its fields offer, except where the row
// states a flag.
inline Capabilities derived_capabilities(const Operations& row) {
  Capabilities caps = offered_capabilities(row);
  caps.scan = row.stated.scan.value_or(caps.scan);
  caps.deep_hash = row.stated.deep_hash.value_or(caps.deep_hash);
  caps.delete_items = row.stated.delete_items.value_or(caps.delete_items);
  return caps;
}

}  // namespace qd::services
