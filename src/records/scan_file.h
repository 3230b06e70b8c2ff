#pragma once
// The scan's record of one listed item and of one folder waiting to be listed: the service listings make
// them and the scan engine reads them.
#include <cstdint>
#include <optional>
#include <string>

namespace qd {

// One item of a folder listing during a scan. `id` is the service's identifier in the form its listing
// fixes (a WebDAV path, a decimal number, container and blob joined by "|||"); `modified` is the date as
// the listing delivers it (its first 10 characters are the date shown with a duplicate) and may be empty;
// `hash` is the content hash the service reports, if any. `without_content` marks an item the service keeps
// no bytes of (a Google document): a fast scan keys it by name and size, a deep scan has nothing to compare.
struct ScanFile {
  std::string id;
  std::string name;
  std::string modified;
  std::string path;
  std::optional<std::string> hash;
  std::uint64_t size = 0;
  bool is_folder = false;
  bool without_content = false;
  bool operator==(const ScanFile&) const = default;
};

// One folder waiting in the scan's queue: its service id and the label its children's paths start with
// (the name when the user selected it, the path when a listing found it).
struct QueuedFolder {
  std::string id;
  std::string label;
  bool operator==(const QueuedFolder&) const = default;
};

}  // namespace qd
