#pragma once
// Addresses in the WebDAV tree of a Nextcloud account: item ids are paths below the account's WebDAV root
// ("/Photos/Trip/", "/Docs/a b.txt"), requested below "{server}/remote.php/webdav".
#include <cstddef>
#include <string>
#include <string_view>

namespace qd::services::nextcloud {

inline constexpr std::string_view kWebdavPrefix = "/remote.php/webdav";
// The largest listing reply read, for browsing and scanning alike.
inline constexpr std::size_t kMaxListingBody = 256u << 20;

// The parts of the account's packed credential, read by the caller.
struct DavAccount {
  std::string user;
  std::string password;
  std::string server_url;  // as stored: scheme, host and any path
};

// The item's unencoded path: the id when it begins with "/", else "/" and the id ("" gives "/").
std::string item_path(std::string_view id);

// The request address of a path: the server's request base, kWebdavPrefix, then the path with each
// "/"-separated piece percent-encoded (every byte outside A-Z a-z 0-9 - . _ ~ becomes %XX).
std::string webdav_url(std::string_view server_url, std::string_view path);

// The server URL's own path, percent-decoded, without trailing "/": "" for "https://host", "/cloud" for
// "https://host/cloud/". The WebDAV root of the account is this path followed by kWebdavPrefix.
std::string server_path(std::string_view server_url);

// True when a "/"-separated piece of the path is "." or "..": such a path would name another item once the
// server resolves it, so browsing and deletion refuse it.
bool has_dot_piece(std::string_view path);

// Where an entry of a listing reply stands, from its decoded path below the WebDAV root (any trailing "/"
// ignored) and the listed folder's path.
enum class EntryPlace {
  listed_folder,  // the folder itself
  child,          // a direct child, whose name is the path's last piece
  elsewhere,      // anything else: it is neither listed nor ever requested
};
// `elsewhere` covers a path outside the folder, a grandchild (which is what a name holding an encoded "/"
// looks like once decoded), an empty name and any path with a "." or ".." piece, since the server would
// resolve such an id to another folder.
EntryPlace entry_place(std::string_view path, std::string_view folder_path);

// Logs WARN, `component`, "Entry Skipped", "{where}: skipped the server's entry {href}, which is not an item
// of this folder" for an entry that entry_place puts elsewhere.
void log_entry_skipped(std::string_view component, std::string_view where, std::string_view href);

// The text without its trailing "/" characters.
std::string_view without_trailing_slashes(std::string_view text);

// The last "/"-separated piece of a path, any trailing "/" ignored ("/a/b/" gives "b").
std::string_view last_piece(std::string_view path);

}  // namespace qd::services::nextcloud
