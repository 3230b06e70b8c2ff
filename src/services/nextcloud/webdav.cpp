#include "services/nextcloud/webdav.h"

#include <algorithm>

#include "logger/activity_log.h"
#include "platform/http/http.h"
#include "services/nextcloud/server_url.h"

namespace qd::services::nextcloud {

std::string item_path(std::string_view id) {
  if (id.starts_with('/')) return std::string(id);
  return "/" + std::string(id);
}

std::string webdav_url(std::string_view server_url, std::string_view path) {
  return request_base(server_url) + std::string(kWebdavPrefix) + http::url_encode(path, /*keep_slash=*/true);
}

std::string server_path(std::string_view server_url) {
  const std::string base = request_base(server_url);
  std::string_view rest = base;
  rest.remove_prefix(rest.find("://") + 3);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  rest.remove_prefix(slash);
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path = http::url_decode(rest);
  while (path.ends_with('/')) path.pop_back();
  return path;
}

bool has_dot_piece(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view piece = path.substr(start, end - start);
    if (piece == "." || piece == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

EntryPlace entry_place(std::string_view path, std::string_view folder_path) {
  if (has_dot_piece(path)) return EntryPlace::elsewhere;
  path = without_trailing_slashes(path);
  const std::string_view folder = without_trailing_slashes(folder_path);  // the root becomes ""
  if (path == folder) return EntryPlace::listed_folder;
  if (!path.starts_with(folder) || path.substr(folder.size(), 1) != "/") return EntryPlace::elsewhere;
  const std::string_view name = path.substr(folder.size() + 1);
  if (name.empty() || name.find('/') != std::string_view::npos) return EntryPlace::elsewhere;
  return EntryPlace::child;
}

void log_entry_skipped(std::string_view component, std::string_view where, std::string_view href) {
  logger::log_event(logger::kWarn, component, "Entry Skipped",
                    std::string(where) + ": skipped the server's entry " + std::string(href) +
                        ", which is not an item of this folder");
}

std::string_view last_piece(std::string_view path) {
  path = without_trailing_slashes(path);
  return path.substr(path.rfind('/') + 1);
}

}  // namespace qd::services::nextcloud
