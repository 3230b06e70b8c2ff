#pragma once
// The reader of the multistatus replies to a depth-1 PROPFIND, for the browse and the scan listing alike:
// which entries are the listed folder's children, and what their good properties say.
#include <functional>
#include <string_view>

namespace qd::services::nextcloud {

// One direct child of the listed folder, valid during the call that hands it over.
struct DavChild {
  std::string_view href;      // as sent, without surrounding blanks
  std::string_view path;      // the href's path below the account's WebDAV root, percent-decoded
  bool collection = false;    // a resourcetype holding a collection
  std::string_view length;    // the getcontentlength text without surrounding blanks, "" when absent
  std::string_view modified;  // the getlastmodified text without surrounding blanks, "" when absent
};

// Where a skipped entry is logged: the entry's component and the folder as that log names it.
struct SkipLog {
  std::string_view component;
  std::string_view where;
};

// Hands each child in the reply to a listing of `folder_path` to `on_child`, in document order. Elements
// are matched by the "DAV:" namespace whatever their prefix; only properties of a propstat whose status is
// 2xx (or that has none) count, the last one of a name winning. An href, its path taken when it is a whole
// URL, is used when it begins, decoded, with `server_path` + "/remote.php/webdav" (that leading part is cut
// off) and the rest is a direct child of `folder_path` (entry_place); the listed folder's own element and
// an element without href are left out, and every other element is skipped with a WARN "Entry Skipped"
// entry (log_entry_skipped). False when the text is not well-formed XML; a well-formed document that is
// no multistatus has no children.
bool read_multistatus(std::string_view xml, std::string_view server_path, std::string_view folder_path,
                      const SkipLog& skip_log, const std::function<void(const DavChild&)>& on_child);

}  // namespace qd::services::nextcloud
