#pragma once
// MEGA's node-tree source for the scan engine: the session token split, the log-in and tree fetch of
// open_session, and the digest of partial_content_hash.
#include "services/node_tree_source.h"

namespace qd::services::mega {

// A session for a token without "::" is nullptr; the others log in with the options given.
NodeTreeSource scan_source();

}  // namespace qd::services::mega
