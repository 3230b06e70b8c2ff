/*
 * Builds human-readable descriptions of JSON values for type-error messages of the form "invalid
 * type: <kind>, expected <what>". Scalars are shown with their value. Floats are rewritten from
 * the shortest scientific form into plain decimal, and strings are quoted with escapes. Arrays and
 * objects are named only as sequence and map.
 */
#include "records/json_kind.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace qd::records {
namespace {

// Characters shown escaped because they do not print: controls, format characters, separators other
// than the blank, private use and non-characters (the common cases; not a full Unicode table).
bool prints(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;
  if (c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F)) return false;
  if ((c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF) return false;
  // The mask drops the plane bits, so the test matches the last two code points of every plane,
  // not only U+FFFE and U+FFFF.
  if ((c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFFF0 && c <= 0xFFFB) || (c & 0xFFFE) == 0xFFFE) return false;
  if (c >= 0xF0000) return false;
  return true;
}

// Decodes one code point of valid UTF-8 at text[i] and advances i.
char32_t decode_code_point(std::string_view text, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = b(i);
  // The length comes from the lead byte alone and continuation bytes are not checked. A sequence
  // that would run past the end is read as its lead byte only, so i always advances and never
  // passes the end.
  std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (i + n > text.size()) n = 1;
  char32_t c = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (b(i + k) & 0x3F);
  i += n;
  return c;
}

}  // namespace

std::string describe_float(double value) {
  std::string text;
  if (std::isnan(value)) {
    text = "NaN";
  } else if (std::isinf(value)) {
    text = value < 0 ? "-inf" : "inf";
  } else {
    char buf[64];
    // Without a precision, to_chars gives the shortest text that reads back to the same double.
    // For example, 100.0 gives "1e+02".
    char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));  // [-]d[.ddd]e(+|-)XX
    bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
      if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    // Worked examples: "1e+02" gives digits "1" and point 3, which prints 100.0. "1.5e+00" gives
    // "15" and point 1, which prints 1.5. "1e-03" gives point -2, which prints 0.001.
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    if (negative) text += '-';
    // Zero prints as 0.0, and negative zero keeps its sign as -0.0.
    if (digits == "0") {
      text += "0.0";
    } else if (point <= 0) {
      text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= count) {
      text += digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
    } else {
      text += digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
  }
  return "floating point `" + text + "`";
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t c = decode_code_point(text, i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (prints(c)) {
          // A printable character is copied as its original UTF-8 bytes, from start to the new i,
          // rather than re-encoded.
          out.append(text, start, i - start);
        } else {
          char hex[8];
          auto end = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(c), 16).ptr;
          out += "\\u{" + std::string(hex, end) + "}";
        }
    }
  }
  return out + "\"";
}

std::string describe_json_kind(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      // Values above the int64 range are stored as unsigned, so they print in full rather than
      // wrapping.
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return describe_float(value.get<double>());
    case nlohmann::json::value_t::string:
      return describe_string(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    // Any remaining type, such as binary or discarded, is reported as unit.
    default:
      return "unit";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  // For example, the integer 5 with "a string" gives "invalid type: integer `5`, expected a
  // string".
  return "invalid type: " + describe_json_kind(value) + ", expected " + std::string(expected);
}

}  // namespace qd::records
