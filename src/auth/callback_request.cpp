#include "auth/callback_request.h"

#include "requests/replies.h"
#include "records/text_utils.h"
#include "platform/http/http.h"
#include "platform/runtime/utf8.h"

namespace qd::auth {

std::string request_target(std::string_view request) {
  const std::string text = utf8::repair(request);
  std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto words = records::split_white_space(line);
  return words.size() >= 2 ? std::string(words[1]) : std::string("/");
}

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

std::vector<std::string_view> query_parts(std::string_view target) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return {};
  std::string_view query = target.substr(mark + 1);
  query = query.substr(0, query.find('?'));
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t amp = query.find('&', start);
    parts.push_back(query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return parts;
}

Callback read_callback(std::string_view target) {
  Callback callback;
  for (const std::string_view part : query_parts(target)) {
    if (!callback.state && part.starts_with("state=")) callback.state = http::url_decode(part.substr(6));
    if (!callback.error && part.starts_with("error=")) callback.error = std::string(part.substr(6));
    if (!callback.code && part.starts_with("code=")) callback.code = http::url_decode(part.substr(5));
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = part.substr(0, equals), value = part.substr(equals + 1);
    if (key == "hostname" && !value.empty()) callback.region.hostname = http::url_decode(value);
    if (key == "locationid") callback.region.location_id = requests::parse_unsigned_decimal(value);
  }
  return callback;
}

}  // namespace qd::auth
