#pragma once
// What a service whose account comes whole as one node tree per log-in (MEGA) offers the scan engine: the
// engine walks that tree in memory instead of listing folder by folder.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/error.h"

namespace qd::mega {
struct ClientOptions;
struct Node;
class NodeTree;
}  // namespace qd::mega

namespace qd::services {

// One log-in for one scan.
class NodeTreeSession {
 public:
  virtual ~NodeTreeSession() = default;
  // Logs in and fetches the account's tree; fails with the service's own text.
  virtual Result<void> open() = 0;
  // The tree open fetched.
  virtual const qd::mega::NodeTree& tree() const = 0;
  // The deep scan's fingerprint of one file node of the tree (see NodeTreeSource::digest_limit).
  virtual Result<std::string> content_digest(const qd::mega::Node& file) = 0;
};

struct NodeTreeSource {
  // A session, not yet logged in, on the credential of the opened access-token text; nullptr when the text
  // holds none.
  std::unique_ptr<NodeTreeSession> (*session)(std::string_view access_token,
                                              const qd::mega::ClientOptions& options) = nullptr;
  // content_digest covers at most this many leading bytes, so a larger file's digest stands on them alone.
  std::uint64_t digest_limit = 0;
  // A node's time as the records write a date.
  std::string (*date)(const std::optional<std::int64_t>& seconds) = nullptr;
  // The ids besides "" and the root nodes' handles that name the whole drive.
  bool (*names_root)(std::string_view id) = nullptr;
};

}  // namespace qd::services
