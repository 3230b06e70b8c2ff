#pragma once
// Addresses in the WebDAV tree of a Nextcloud account: item ids are paths below the account's WebDAV root
// ("/Photos/Trip/", "/Docs/a b.txt"), requested below "{server}/remote.php/webdav".
#include <string>
#include <string_view>

namespace qd::services::nextcloud {

inline constexpr std::string_view kWebdavPrefix = "/remote.php/webdav";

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

}  // namespace qd::services::nextcloud
