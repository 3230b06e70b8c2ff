/*
 * Reads the device-authorization reply with a hand-written JSON reader that builds a
 * DeviceFlowResponse directly, with no tree in between. Reader walks the text with one byte index
 * i_. Every error carries a byte offset that position_text turns into line and column; errors
 * raised before a position is known get the current index, either from placed or from read_struct
 * once the closing bracket has been read. One depth_ counter bounds nesting across read_struct and
 * skip_value. Numbers keep their exact kind, so wrong-kind messages can name the value as read.
 */
#include "auth/device_flow_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "records/json_kind.h"
#include "platform/runtime/utf8.h"

namespace qd::auth {
namespace {

// A failure while reading. `at` is the byte index whose line and column the text reports; a failure of
// value checking (wrong kind, missing field) gets its position where the enclosing value ends.
struct ReadError {
  // Text without a position; parse_device_flow_response appends the line and column.
  std::string message;
  // Empty for an unplaced failure until a caller fills in the index current at that point.
  std::optional<std::size_t> at;
};

// A number as read: exactly one of the three is meaningful.
struct Number {
  // kSigned is only set for negative integers; a non-negative integer that fits 64 bits is always
  // kUnsigned.
  enum Kind { kUnsigned, kSigned, kFloat } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  // Names the value for wrong-kind and wrong-value messages, as in integer `-1`.
  std::string describe() const {
    if (kind == kUnsigned) return "integer `" + std::to_string(u) + "`";
    if (kind == kSigned) return "integer `" + std::to_string(i) + "`";
    return records::describe_float(f);
  }
};

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
// Gives -1 for a non-hex byte; hex4 relies on this to read all four bytes before failing.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Writes the UTF-8 bytes of one code point; for example 0xE9 is below 0x800 and becomes 0xC3 (0xC0
// | 3), then 0xA9 (0x80 | 0x29).
void append_code_point(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  DeviceFlowResponse read_document() {
    DeviceFlowResponse r = read_struct();
    if (skip_ws() >= 0) throw peek_error("trailing characters");
    return r;
  }

  std::string position_text(std::size_t at) const {
    std::size_t line_start = 0, line = 1;
    for (std::size_t k = 0; k < at; ++k) {
      if (s_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(at - line_start);
  }

 private:
  static constexpr std::string_view kExpected = "struct DeviceFlowResponse";

  // -1 at the end of the text.
  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  int skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    return peek();
  }
  int next() { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : -1; }
  // error places a failure at the current index and peek_error one byte further, so the column
  // includes the byte being looked at; unplaced leaves the place to a caller.
  ReadError error(std::string m) const { return {std::move(m), i_}; }
  ReadError peek_error(std::string m) const { return {std::move(m), std::min(s_.size(), i_ + 1)}; }
  static ReadError unplaced(std::string m) { return {std::move(m), std::nullopt}; }
  // Gives a failure without a position the current one.
  template <class F>
  auto placed(F&& read) -> decltype(read()) {
    try {
      return read();
    } catch (ReadError& e) {
      // Only a failure without a position is changed; a position set deeper is kept.
      if (!e.at) e.at = i_;
      throw;
    }
  }

  // depth_ starts at 128 and each open container takes one, so the 128th nested container fails.
  void enter() {
    if (--depth_ == 0) throw peek_error("recursion limit exceeded");
  }
  void leave() { ++depth_; }

  // Both forms are accepted at the top; a scalar there is read whole before the wrong-kind error,
  // so "null" fails at column 4.
  DeviceFlowResponse read_struct() {
    int c = skip_ws();
    if (c < 0) throw peek_error("EOF while parsing a value");
    if (c != '[' && c != '{') {
      ReadError e = invalid_type_here(kExpected);
      if (!e.at) e.at = i_;
      throw e;
    }
    enter();
    ++i_;
    DeviceFlowResponse r;
    std::optional<ReadError> failure;
    try {
      r = c == '[' ? read_seq() : read_map();
    } catch (ReadError& e) {
      failure = std::move(e);
    }
    leave();
    // The closing bracket is read even after a failure of value checking, as its position shows.
    std::optional<ReadError> end_failure;
    try {
      c == '[' ? end_seq() : end_map();
    } catch (ReadError& e) {
      end_failure = std::move(e);
    }
    // A value failure wins over a bracket failure; an unplaced one, such as a missing field, is
    // placed after the closing bracket, so "{}" reports column 2.
    if (failure) {
      if (!failure->at) failure->at = i_;
      throw *failure;
    }
    if (end_failure) throw *end_failure;
    return r;
  }

  // After six elements only the closing bracket may follow; a comma is a trailing comma if a
  // bracket comes next, otherwise trailing characters, so a seventh element 7 at index 25 reports
  // column 26.
  void end_seq() {
    int c = skip_ws();
    if (c == ']') {
      ++i_;
      return;
    }
    if (c == ',') {
      ++i_;
      if (skip_ws() == ']') throw peek_error("trailing comma");
      throw peek_error("trailing characters");
    }
    if (c < 0) throw peek_error("EOF while parsing a list");
    throw peek_error("trailing characters");
  }

  void end_map() {
    int c = skip_ws();
    if (c == '}') {
      ++i_;
      return;
    }
    if (c == ',') throw peek_error("trailing comma");
    if (c < 0) throw peek_error("EOF while parsing an object");
    throw peek_error("trailing characters");
  }

  // True when another element follows; false at the closing bracket (left unread).
  bool next_element(bool& first) {
    int c = skip_ws();
    if (c == ']') return false;
    // A comma before the first element is not consumed here; the element reader then rejects it as
    // "expected value".
    if (c == ',' && !first) {
      ++i_;
      c = skip_ws();
    } else if (c >= 0) {
      if (!first) throw peek_error("expected `,` or `]`");
    } else {
      throw peek_error("EOF while parsing a list");
    }
    first = false;
    if (c == ']') throw peek_error("trailing comma");
    if (c < 0) throw peek_error("EOF while parsing a value");
    return true;
  }

  DeviceFlowResponse read_seq() {
    DeviceFlowResponse r;
    bool first = true;
    // index is the number of elements read so far, so "[]" reports invalid length 0.
    auto need = [&](int index) {
      if (!next_element(first)) {
        throw unplaced("invalid length " + std::to_string(index) + ", expected " + std::string(kExpected) +
                       " with 6 elements");
      }
    };
    // The comma operator checks that the element exists before reading it, in the same order as
    // the fields.
    need(0), r.device_code = read_string();
    need(1), r.user_code = read_string();
    need(2), r.verification_uri = read_string();
    need(3), r.verification_uri_complete = read_optional_string();
    need(4), r.expires_in = read_u64();
    need(5), r.interval = read_optional_u64();
    return r;
  }

  // The next key, or nothing at the closing brace (left unread).
  std::optional<std::string> next_key(bool& first) {
    int c = skip_ws();
    if (c == '}') return std::nullopt;
    if (c == ',' && !first) {
      ++i_;
      c = skip_ws();
    } else if (c >= 0) {
      if (!first) throw peek_error("expected `,` or `}`");
    } else {
      throw peek_error("EOF while parsing an object");
    }
    first = false;
    // Keys go through the same unescaping as values, so an escaped key can still match a known
    // field.
    if (c == '"') {
      ++i_;
      return read_string_body();
    }
    if (c == '}') throw peek_error("trailing comma");
    if (c < 0) throw peek_error("EOF while parsing a value");
    throw peek_error("key must be a string");
  }

  void colon() {
    int c = skip_ws();
    if (c == ':') {
      ++i_;
      return;
    }
    if (c < 0) throw peek_error("EOF while parsing an object");
    throw peek_error("expected `:`");
  }

  DeviceFlowResponse read_map() {
    std::optional<std::string> device_code, user_code, verification_uri;
    // The outer optional records whether the key was seen and the inner one whether its value was
    // null, so a repeated key is caught even when both values are null.
    std::optional<std::optional<std::string>> verification_uri_complete;
    std::optional<std::uint64_t> expires_in;
    std::optional<std::optional<std::uint64_t>> interval;
    bool first = true;
    // The duplicate check runs before the colon, so the failure is placed just after the repeated
    // key: with device_code twice it is column 32.
    auto once = [&](const auto& slot, std::string_view key) {
      if (slot) throw unplaced("duplicate field `" + std::string(key) + "`");
      colon();
    };
    while (auto key = next_key(first)) {
      if (*key == "device_code") {
        once(device_code, *key), device_code = read_string();
      } else if (*key == "user_code") {
        once(user_code, *key), user_code = read_string();
      } else if (*key == "verification_uri") {
        once(verification_uri, *key), verification_uri = read_string();
      } else if (*key == "verification_uri_complete") {
        once(verification_uri_complete, *key), verification_uri_complete = read_optional_string();
      } else if (*key == "expires_in") {
        once(expires_in, *key), expires_in = read_u64();
      } else if (*key == "interval") {
        once(interval, *key), interval = read_optional_u64();
      } else {
        colon();
        skip_value();
      }
    }
    // The checks run in field order, so with several fields absent the first one here is reported;
    // the two optional fields may be absent and come back empty.
    auto missing = [](std::string_view key) { return unplaced("missing field `" + std::string(key) + "`"); };
    if (!device_code) throw missing("device_code");
    if (!user_code) throw missing("user_code");
    if (!verification_uri) throw missing("verification_uri");
    if (!expires_in) throw missing("expires_in");
    return {*device_code,      *user_code,
            *verification_uri, verification_uri_complete.value_or(std::nullopt),
            *expires_in,       interval.value_or(std::nullopt)};
  }

  // A value of the wrong kind where `expected` was wanted: reads a scalar whole (so the position follows
  // it) and names it; a bracket is named without being read.
  ReadError invalid_type_here(std::string_view expected) {
    std::string kind;
    int c = peek();
    if (c == 'n' || c == 't' || c == 'f') {
      ++i_;
      kind = c == 'n'   ? (ident("ull"), "null")
             : c == 't' ? (ident("rue"), "boolean `true`")
                        : (ident("alse"), "boolean `false`");
    } else if (c == '-' || is_digit(c)) {
      kind = read_number().describe();
    } else if (c == '"') {
      ++i_;
      kind = records::describe_string(read_string_body());
    } else if (c == '[') {
      kind = "sequence";
    } else if (c == '{') {
      kind = "map";
    } else {
      return peek_error("expected value");
    }
    return unplaced("invalid type: " + kind + ", expected " + std::string(expected));
  }

  // Reads the rest of a literal after its first letter; a mismatch is placed after the wrong byte,
  // so "tru}" fails just after the brace.
  void ident(std::string_view rest) {
    for (char want : rest) {
      int c = next();
      if (c < 0) throw error("EOF while parsing a value");
      if (c != want) throw error("expected ident");
    }
  }

  std::string read_string() {
    return placed([&] {
      int c = skip_ws();
      if (c < 0) throw peek_error("EOF while parsing a value");
      // The wrong-kind failure is placed after the offending scalar, for example after an integer
      // 5 where a string belongs.
      if (c != '"') throw invalid_type_here("a string");
      ++i_;
      return read_string_body();
    });
  }

  std::optional<std::string> read_optional_string() {
    // Only a leading n is taken as null; anything else goes to the plain reader, which reports the
    // wrong kind.
    if (skip_ws() == 'n') {
      ++i_;
      ident("ull");
      return std::nullopt;
    }
    return read_string();
  }

  std::uint64_t read_u64() {
    return placed([&]() -> std::uint64_t {
      int c = skip_ws();
      if (c < 0) throw peek_error("EOF while parsing a value");
      if (c != '-' && !is_digit(c)) throw invalid_type_here("u64");
      Number n = read_number();
      if (n.kind == Number::kUnsigned) return n.u;
      // A negative integer is the right kind but out of range, so it is an invalid value; a
      // fraction or exponent makes it an invalid type.
      if (n.kind == Number::kSigned) throw unplaced("invalid value: " + n.describe() + ", expected u64");
      throw unplaced("invalid type: " + n.describe() + ", expected u64");
    });
  }

  std::optional<std::uint64_t> read_optional_u64() {
    if (skip_ws() == 'n') {
      ++i_;
      ident("ull");
      return std::nullopt;
    }
    return read_u64();
  }

  // After the opening quote; reads through the closing one.
  std::string read_string_body() {
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) throw error("EOF while parsing a string");
      char c = s_[i_++];
      if (c == '"') return out;
      // Raw bytes below 0x20 must be escaped; bytes 0x80 and above are copied as they are.
      if (static_cast<unsigned char>(c) < 0x20)
        throw error("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      int e = next();
      switch (e) {
        case -1:
          throw error("EOF while parsing a string");
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          append_code_point(out, unicode_escape());
          break;
        default:
          throw error("invalid escape");
      }
    }
  }

  std::uint32_t hex4() {
    // With fewer than four bytes left the index moves to the end, so the failure points past the
    // text.
    if (s_.size() - i_ < 4) {
      i_ = s_.size();
      throw error("EOF while parsing a string");
    }
    std::uint32_t value = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      int h = hex_value(s_[i_ + static_cast<std::size_t>(k)]);
      ok = ok && h >= 0;
      value = value * 16 + static_cast<std::uint32_t>(h < 0 ? 0 : h);
    }
    // All four bytes are consumed even when one is not hex, so an invalid escape is placed after
    // them.
    i_ += 4;
    if (!ok) throw error("invalid escape");
    return value;
  }

  std::uint32_t unicode_escape() {
    std::uint32_t n = hex4();
    if (n >= 0xDC00 && n <= 0xDFFF) throw error("lone leading surrogate in hex escape");
    // Anything outside 0xD800..0xDBFF is a whole code point; a high surrogate needs a second half.
    if (n < 0xD800 || n > 0xDBFF) return n;
    if (next() != '\\' || next() != 'u') throw error("unexpected end of hex escape");
    std::uint32_t low = hex4();
    if (low < 0xDC00 || low > 0xDFFF) throw error("lone leading surrogate in hex escape");
    // Joins the pair: 0xD83D with 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((n - 0xD800) << 10) + (low - 0xDC00);
  }

  // An integer that fits 64 bits stays one; anything else (fraction, exponent, too many digits, "-0")
  // is a double.
  Number read_number() {
    const std::size_t start = i_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++i_;
    }
    int c = next();
    if (c < 0) throw error("EOF while parsing a value");
    if (c == '0') {
      // A leading zero may not be followed by another digit: in {"a":01} the zero is consumed and
      // the peeked 1 gives column 7.
      if (is_digit(peek())) throw peek_error("invalid number");
    } else if (is_digit(c)) {
      while (is_digit(peek())) ++i_;
    } else {
      throw error("invalid number");
    }
    bool is_float = false;
    if (peek() == '.') {
      is_float = true;
      ++i_;
      if (!is_digit(peek())) throw peek_error(peek() < 0 ? "EOF while parsing a value" : "invalid number");
      while (is_digit(peek())) ++i_;
    }
    if (peek() == 'e' || peek() == 'E') {
      is_float = true;
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      int d = next();
      if (d < 0) throw error("EOF while parsing a value");
      if (!is_digit(d)) throw error("invalid number");
      while (is_digit(peek())) ++i_;
    }
    std::string_view text = s_.substr(start, i_ - start);
    Number n{Number::kFloat};
    if (!is_float) {
      std::string_view digits = negative ? text.substr(1) : text;
      std::uint64_t u = 0;
      // Values above 2^64 - 1 fail here with out of range and fall through to the double parse.
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u);
      if (ec == std::errc() && !negative) return {Number::kUnsigned, u};
      // A negative integer fits int64 when its magnitude is at most 2^63; u == 0 lets "-0" become
      // a double.
      if (ec == std::errc() && u != 0 && u <= std::uint64_t{1} << 63) {
        n.kind = Number::kSigned;
        n.i = u == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(u);
        return n;
      }
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n.f);
    if (ec == std::errc::result_out_of_range) {
      if (overflows(text)) throw error("number out of range");
      n.f = 0;  // too small for a double: it reads as zero
    }
    // Keeps the sign of a negative number that reads as zero, such as -0 or -1e-999.
    if (n.f == 0 && negative) n.f = -0.0;
    return n;
  }

  // For a number that does not fit a double: true when it is too large, false when too small.
  static bool overflows(std::string_view text) {
    auto e = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view exp_text = text.substr(e + 1);
      bool minus = !exp_text.empty() && exp_text.front() == '-';
      for (char c : exp_text) {
        // Exponent digits stop accumulating at one million, far beyond any double, so a huge
        // exponent cannot overflow the counter.
        if (is_digit(c) && exponent < 1'000'000) exponent = exponent * 10 + (c - '0');
      }
      if (minus) exponent = -exponent;
    }
    // Decimal magnitude of the first significant digit.
    auto point = mantissa.find('.');
    if (point == std::string_view::npos) point = mantissa.size();
    for (std::size_t k = 0; k < mantissa.size(); ++k) {
      if (mantissa[k] >= '1' && mantissa[k] <= '9') {
        // For 1e999 the first digit has magnitude 0 and 0 + 999 is above zero, so it is too large;
        // for 0.001e-400 it is -3 - 400, too small.
        long long magnitude =
            k < point ? static_cast<long long>(point - k) - 1 : -static_cast<long long>(k - point);
        return magnitude + exponent > 0;
      }
    }
    return false;
  }

  // Reads and discards any well-formed value, counting depth like read_struct, and returns with
  // the index just past the value.
  void skip_value() {
    int c = skip_ws();
    if (c < 0) throw peek_error("EOF while parsing a value");
    if (c == 'n' || c == 't' || c == 'f') {
      ++i_;
      ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
    } else if (c == '-' || is_digit(c)) {
      read_number();
    } else if (c == '"') {
      ++i_;
      read_string_body();
    } else if (c == '[') {
      enter();
      ++i_;
      if (skip_ws() == ']') {
        ++i_;
      } else {
        for (;;) {
          skip_value();
          int d = skip_ws();
          // The delimiter is consumed before it is checked and the index stepped back on failure,
          // so the error points just past the offending byte.
          ++i_;
          if (d == ',') continue;
          if (d == ']') break;
          --i_;
          throw peek_error(d < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
        }
      }
      leave();
    } else if (c == '{') {
      enter();
      ++i_;
      if (skip_ws() == '}') {
        ++i_;
      } else {
        for (;;) {
          int k = skip_ws();
          if (k < 0) throw peek_error("EOF while parsing an object");
          if (k != '"') throw peek_error("key must be a string");
          ++i_;
          read_string_body();
          colon();
          skip_value();
          int d = skip_ws();
          ++i_;
          if (d == ',') continue;
          if (d == '}') break;
          --i_;
          throw peek_error(d < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
        }
      }
      leave();
    } else {
      throw peek_error("expected value");
    }
  }

  // The repaired text owned by parse_device_flow_response; it must outlive the reader.
  std::string_view s_;
  // Index of the next unread byte; every error position comes from it.
  std::size_t i_ = 0;
  int depth_ = 128;
};

}  // namespace

std::expected<DeviceFlowResponse, std::string> parse_device_flow_response(std::string_view text) {
  // A reply is outside text: repaired first, so a stray byte is a replacement character, not a failure.
  const std::string repaired = utf8::repair(text);
  Reader reader(repaired);
  try {
    return reader.read_document();
  } catch (const ReadError& e) {
    // A failure still without a position is reported at the end of the text; positions count bytes
    // of the repaired text.
    return std::unexpected(e.message + reader.position_text(e.at.value_or(repaired.size())));
  }
}

}  // namespace qd::auth
