#pragma once
// The scan listing of an SFTP server: the entries of one directory, one level deep, over a session of its
// own (connect, host-key check, password, SFTP subsystem, one directory read, close). Blocking: the body
// of one blocking task.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ftp/tcp.h"
#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/scan_role.h"

namespace qd::services::sftp {

// Reads directory `folder_id`, or "." (the log-in folder) when it is empty or "/". Each entry, except "."
// and "..", gives one record in the order the server sent it:
//   id = the directory, "/" (left out when the directory ends with "/") and the name ("./a.txt");
//   name = the entry's name; modified = its modification day "YYYY-MM-DD" (UTC), empty without one;
//   path = "{folder_label}/{name}"; no hash; size = the size attribute or 0;
//   is_folder exactly when the permissions attribute says directory (file-type bits 040000).
// Left out: names holding "/" or NUL or not valid UTF-8 (their ids would name another file), and links
// (they take no space of their own, and a link to a file would be offered as its duplicate).
// A first-seen server's host key is stored before authenticating; a changed one is refused before the
// password is sent. Fails with the system's text of a TCP failure, the key-changed text, "[Session(n)] ..."
// for the session, the subsystem or a connection that fails midway, or "Invalid SFTP folder path: ..." for
// a path with a NUL byte (nothing is sent). A directory the server refuses to read gives no entries.
// Not listed at all (no entries, a "Folder Skipped" WARN entry; see services/server_folder_walk.h): a folder
// deeper than 256 levels, a path that repeats itself, a folder whose canonical path is not its parent's
// plus its own name (it was reached through a link).
qd::Result<std::vector<qd::ScanFile>> list_sftp_tree_blocking(
    std::string_view host, std::uint16_t port, std::string_view user, std::string_view password,
    std::string_view folder_id, std::string_view folder_label, qd::net::Timeouts timeouts = {});

// "YYYY-MM-DD" of `epoch_seconds` since the Unix epoch, in UTC.
std::string utc_day(std::uint64_t epoch_seconds);

// The scan role's listing: list_sftp_tree_blocking through list_server_folder (port 22 when the host text
// names none; "Invalid SFTP credentials" when the credential does not split).
Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine);

}  // namespace qd::services::sftp
