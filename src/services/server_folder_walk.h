#pragma once
// Guards of the FTP and SFTP scan walks. The scan queues every folder a listing reports and lists it
// later, one call per folder, so a link that leads back up the tree would make it list the same files
// again and again under longer paths, and one file would be offered as its own duplicate. A folder is
// therefore not listed (the listing answers no entries and logs a WARN entry "Folder Skipped") when
//   - it is reached through a link: the server's own name for it is not its parent's name plus its name;
//   - its path repeats itself at the end (".../b/link/b/link"), the shape a loop leaves where the server
//     does not reveal its links;
//   - it lies deeper than kMaxFolderDepth folders.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qd::services {

inline constexpr std::size_t kMaxFolderDepth = 256;

// The folder names of a path, without empty and "." pieces: "//a/./b/" gives a, b.
std::vector<std::string_view> path_components(std::string_view path);

// "/a//b/" -> "/a/b": runs of "/" made one, a trailing "/" dropped (the root stays "/").
std::string normalise_path(std::string_view path);

// The path of the folder that holds `path` and the last name in it ("/a/b" -> "/a", "b"; "//b" -> "/",
// "b"; "./b" -> ".", "b"); nullopt for a path without a name of its own ("/", ".", "").
struct ParentAndName {
  std::string parent;
  std::string name;
};
std::optional<ParentAndName> split_parent(std::string_view path);

// Why a folder path alone rules out a listing, or nullopt. Checked before any connection is made.
// A block of two or more names seen twice in a row at the end counts as a loop; a single name only when
// seen three times ("music/music" is an ordinary tree).
std::optional<std::string> path_refusal(std::string_view folder_path);

// The text of the "Folder Skipped" entry when the server names `folder_path` `server_name` although its
// parent is `parent_server_name`: nullopt when the two agree (compared after normalise_path) or when either
// server name is not a "/"-separated absolute path, which leaves nothing to compare.
std::optional<std::string> link_refusal(std::string_view parent_server_name, std::string_view name,
                                        std::string_view server_name);

// Logs WARN, "Scanner", "Folder Skipped", "{label}: {reason}".
void log_folder_skipped(std::string_view folder_label, std::string_view reason);

}  // namespace qd::services
