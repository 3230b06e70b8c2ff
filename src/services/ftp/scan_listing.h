#pragma once
// The scan listing of an FTP server: the entries of one folder, one level deep, over a connection of its
// own (connect, log in, CWD, NLST, one SIZE per name, close). Blocking: the body of one blocking task.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/ftp/tcp.h"
#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/scan_role.h"

namespace qd::services::ftp {

// Lists the working folder: `folder_id`, or the server's root "/" when it is empty or "/". Each name the
// server lists, except "." and "..", gives one record in the order received:
//   id = "{working folder}/{name}" (a root entry a.txt is "//a.txt"), name as listed, modified empty,
//   path = "{folder_label}/{name}", no hash, size = the SIZE reply or 0, is_folder exactly when size is 0
//   (so a file of 0 bytes is queued as a folder and its listing fails at CWD).
// Names that is_usable_name refuses are left out. A relative `folder_id` is taken from the login folder
// (PWD right after the log-in) and entered by its full path; the ids keep the form of `folder_id`.
// Fails with open_ftp_session's text, "FTP CWD error: {client's text}", "Invalid FTP folder path: ..."
// for a path with a line break or NUL (nothing is sent), or the client's text when the connection fails
// midway. A refused NLST gives no entries; a refused SIZE gives size 0.
// Not listed at all (no entries, a "Folder Skipped" WARN entry; see services/server_folder_walk.h): a
// folder deeper than 256 levels, a path that repeats itself, a folder the server names differently from
// its parent's name plus its own (it was reached through a link).
qd::Result<std::vector<qd::ScanFile>> list_ftp_tree_blocking(
    std::string_view host, std::uint16_t port, std::string_view user, std::string_view password,
    std::string_view folder_id, std::string_view folder_label, qd::net::Timeouts timeouts = {});

// Whether a listed name can be named again by a later CWD, SIZE or DELE in its folder and survives the way
// to the page unchanged: not "." or "..", no "/" (a name such as "sub/../../etc/passwd" would make an id
// outside the folder), no CR, LF or NUL, and valid UTF-8 (the page would send back another name).
bool is_usable_name(std::string_view name);

// The scan role's listing: list_ftp_tree_blocking through list_server_folder (port 21 when the host text
// names none; "Invalid FTP credentials" when the credential does not split).
Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine);

}  // namespace qd::services::ftp
