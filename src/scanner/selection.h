#pragma once
// The page's selection as the scan reads it: each text is the JSON of a browsed item (id, name, is_folder,
// size_bytes, modified) or, for older selections, "id::label" of a folder.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/scan_file.h"

namespace qd::scanner {

// One text of the selection as written, before a scan decides what it stands for.
struct SelectedText {
  bool is_json = false;
  // JSON: "id" when it is a string (none when absent, of another type, or when the JSON is not an object).
  // Other text: the part before the first "::", none without one.
  std::optional<std::string> id;
  // JSON: "name" when it is a string. Other text: the part after the first "::".
  std::string name;
  std::string modified;           // JSON "modified" when it is a string
  std::uint64_t size_bytes = 0;   // JSON "size_bytes" when a whole number of at least 0
  std::optional<bool> is_folder;  // JSON "is_folder" when it is a boolean
};
SelectedText read_selected_text(const std::string& text);

struct Selection {
  std::vector<QueuedFolder> folders;  // in selection order
  std::vector<ScanFile> files;        // selected directly; path = name, no hash
};

// Reads every text in order. JSON that is not an object reads as an object without keys; an item is a
// file only when "is_folder" is the boolean false. A text that is not JSON queues the folder "id::label"
// split at the first "::", or is ignored without one.
Selection read_selection(const std::vector<std::string>& items);

}  // namespace qd::scanner
