/*
 * Implements the path guards of the FTP/SFTP scan walk. Paths are split into folder names and
 * normalised. A folder path is refused when it is too deep or ends in a repeated block of names,
 * and a folder is refused when the server's own name for it differs from its parent's name plus
 * its name. path_refusal and link_refusal only compute a reason text, which log_folder_skipped
 * turns into a WARN "Folder Skipped" entry.
 */
#include "services/server_folder_walk.h"

#include "logger/activity_log.h"

namespace qd::services {
namespace {

constexpr logger::LogKind kFolderSkipped{logger::kWarn, logger::kScanner, "Folder Skipped"};

// True when the last `block` names occur `times` times in a row at the end of `names`.
bool ends_with_repeats(const std::vector<std::string_view>& names, std::size_t block, std::size_t times) {
  // The guard keeps every index below non-negative. For a, b, up, b, up with block 2 and times 2,
  // it compares names[4] with names[2] and names[3] with names[1], both equal, so the result is
  // true.
  if (block * times > names.size()) return false;
  const std::size_t end = names.size();
  for (std::size_t k = 1; k < times; ++k) {
    for (std::size_t i = 0; i < block; ++i) {
      if (names[end - 1 - i] != names[end - 1 - i - k * block]) return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t at = 0;
  // The "<=" takes the piece after the last "/" too, or the whole path when there is none; setting
  // at to end + 1 steps past the slash and ends the loop once past the size.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view piece = path.substr(at, end - at);
    if (!piece.empty() && piece != ".") names.push_back(piece);
    at = end + 1;
  }
  return names;
}

std::string normalise_path(std::string_view path) {
  std::string out;
  for (char c : path) {
    // A "/" is skipped only right after another "/", so "//" becomes "/" and the pop below never
    // empties a lone root.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::optional<ParentAndName> split_parent(std::string_view path) {
  std::string_view rest = path;
  while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
  const std::size_t slash = rest.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view name = rest.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string_view parent = rest.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  // An empty parent only arises for "/b", which becomes "/". Leading doubled slashes survive, so
  // "//a/b/" gives parent "//a".
  return ParentAndName{parent.empty() ? "/" : std::string(parent), std::string(name)};
}

std::optional<std::string> path_refusal(std::string_view folder_path) {
  const auto names = path_components(folder_path);
  // The depth counts names only, so 256 folders pass and 257 are refused.
  if (names.size() > kMaxFolderDepth)
    return "deeper than " + std::to_string(kMaxFolderDepth) + " folders; the scan goes no further down";
  // A single name must appear three times in a row, so "music/music" passes. Blocks from two names
  // up to half the path need only two repeats; "/x/b/link/c/b/link/c" is caught with block 3.
  if (ends_with_repeats(names, 1, 3)) return "its path repeats the same folder, a sign of a folder loop";
  for (std::size_t block = 2; block * 2 <= names.size(); ++block) {
    if (ends_with_repeats(names, block, 2)) return "its path repeats itself, a sign of a folder loop";
  }
  return std::nullopt;
}

std::optional<std::string> link_refusal(std::string_view parent_server_name, std::string_view name,
                                        std::string_view server_name) {
  // A name such as "C:\data" or a relative "x" leaves nothing to compare, so no refusal is given.
  if (!parent_server_name.starts_with('/') || !server_name.starts_with('/')) return std::nullopt;
  // Both sides are normalised, so parent "/" with name "docs" gives "//docs" and then "/docs",
  // which matches the server's "/docs/".
  const std::string expected = normalise_path(std::string(parent_server_name) + "/" + std::string(name));
  const std::string actual = normalise_path(server_name);
  if (expected == actual) return std::nullopt;
  return "it is reached through a link (the server names it " + actual + ")";
}

void log_folder_skipped(std::string_view folder_label, std::string_view reason) {
  logger::log_event(kFolderSkipped, std::string(folder_label) + ": " + std::string(reason));
}

}  // namespace qd::services
