#include "records/text_utils.h"

#include <glib.h>


#include "platform/runtime/utf8.h"

namespace qd::records {
namespace {

// Decodes one code point of valid UTF-8 at `i`, advancing `i`; a stray byte reads as itself.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (i + len > s.size()) len = 1;
  if (len == 1) {
    ++i;
    return c;
  }
  char32_t cp = c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

}  // namespace

namespace {

void append_utf8(std::string& out, char32_t cp) {
  gchar buf[8];
  const gint n = g_unichar_to_utf8(static_cast<gunichar>(cp), buf);
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  // Code point by code point, so the result never depends on the process locale (g_utf8_strdown would
  // follow a Turkish locale and turn "I" into a dotless "ı"). The two context-free special casings of the
  // Unicode data are applied too: "İ" becomes "i" + U+0307, and a final capital sigma becomes "ς".
  const std::string valid = utf8::repair(text);
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < valid.size();) points.push_back(next_code_point(valid, i));
  auto is_letter = [](char32_t c) { return g_unichar_isalpha(static_cast<gunichar>(c)) != 0; };
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const char32_t c = points[i];
    if (c == 0x0130) {
      out += "i\u0307";
    } else if (c == 0x03A3 && i > 0 && is_letter(points[i - 1]) && (i + 1 == points.size() || !is_letter(points[i + 1]))) {
      append_utf8(out, 0x03C2);
    } else {
      append_utf8(out, g_unichar_tolower(static_cast<gunichar>(c)));
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0, end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (!is_white_space(next_code_point(text, i))) {
      if (!seen) begin = at;
      seen = true;
      end = i;
    }
  }
  return seen ? text.substr(begin, end - begin) : std::string_view();
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const bool space = is_white_space(next_code_point(text, i));
    if (space && start != std::string_view::npos) {
      pieces.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

std::string normalise_provider_name(std::string_view provider) {
  std::string lowered = unicode_lower(provider);
  std::erase(lowered, ' ');
  return lowered;
}

}  // namespace qd::records
