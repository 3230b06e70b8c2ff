#pragma once
// The page's selection as the scan reads it: each text is the JSON of a browsed item (id, name, is_folder,
// size_bytes, modified) or, for older selections, "id::label" of a folder.
#include <string>
#include <vector>

#include "records/scan_file.h"

namespace qd::scanner {

struct Selection {
  std::vector<QueuedFolder> folders;  // in selection order
  std::vector<ScanFile> files;        // selected directly; path = name, no hash
};

// Reads every text in order. JSON that is not an object reads as an object without keys; an item is a
// file only when "is_folder" is the boolean false. A text that is not JSON queues the folder "id::label"
// split at the first "::", or is ignored without one.
Selection read_selection(const std::vector<std::string>& items);

}  // namespace qd::scanner
