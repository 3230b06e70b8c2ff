#include "services/nextcloud/webdav.h"

#include <algorithm>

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

}  // namespace qd::services::nextcloud
