/*
 * Builds the display texts for sizes, clock times and HTTP dates. The size text picks a unit index
 * from the logarithm, clamps it to the six units and prints one decimal with to_chars. The clock
 * text drops whole days and maps hours onto a 12-hour clock. The date text reorders the day, month
 * and year fields, or else falls back to the first characters.
 */
#include "records/display_texts.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

#include "records/text_utils.h"
#include "platform/runtime/utf8.h"

namespace qd::records {
namespace {

// Pads values below 10 with a leading zero, as in "05". Larger values print as they are.
std::string two_digits(std::int64_t n) {
  return n < 10 ? "0" + std::to_string(n) : std::to_string(n);
}

}  // namespace

std::string format_size_short(std::uint64_t bytes) {
  if (bytes == 0) return "0 B";
  static constexpr std::array<const char*, 6> kUnits = {"B", "KB", "MB", "GB", "TB", "PB"};
  const double x = static_cast<double>(bytes);
  // Clamping the index at 5 keeps PB as the unit past its range, so the largest value prints as
  // 16384.0 PB.
  double index = std::floor(std::log(x) / 6.931471805599453);
  if (index < 0) index = 0;
  if (index > 5) index = 5;
  // Example: 1280 gives index 1 and 1280/1024 = 1.25. The index comes from the exact size, not the
  // rounded value, so 1048575 stays in KB and prints 1024.0 KB.
  const double value = x / std::pow(1024.0, index);
  // to_chars rounds the exact binary value to the nearest tenth, ties to even, and ignores the locale.
  char buf[64];
  const auto done = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
  return std::string(buf, done.ptr) + " " + kUnits[static_cast<std::size_t>(index)];
}

std::string format_clock_time(std::int64_t seconds) {
  const std::int64_t s = seconds < 0 ? 0 : seconds;
  // Taking the hour modulo 24 drops whole days. For example, 13*3600+7*60+9 gives h=13, m=7 and
  // c=9.
  const std::int64_t h = (s / 3600) % 24, m = (s / 60) % 60, c = s % 60;
  std::int64_t twelve = h >= 12 ? h - 12 : h;
  // Hour 0 reads as 12 AM and hour 12 as 12 PM. Hour 13 becomes 01 PM.
  if (twelve == 0) twelve = 12;
  return two_digits(twelve) + ":" + two_digits(m) + ":" + two_digits(c) + (h >= 12 ? " PM" : " AM");
}

std::string format_utc_clock_time() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return format_clock_time(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::string convert_http_date(std::string_view date) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto pieces = records::split_white_space(date);
  if (pieces.size() >= 4) {
    for (std::size_t m = 0; m < kMonths.size(); ++m) {
      // The month must match exactly, so "JAN" falls through to the first-ten-characters fallback.
      if (pieces[2] != kMonths[m]) continue;
      // A single-character day is padded, so "7" becomes "07". A longer token such as "5th" is
      // kept as it is.
      const std::string day = pieces[1].size() == 1 ? "0" + std::string(pieces[1]) : std::string(pieces[1]);
      return std::string(pieces[3]) + "-" + two_digits(static_cast<std::int64_t>(m + 1)) + "-" + day;
    }
  }
  // The count is in characters rather than bytes, so multi-byte text is not cut inside a
  // character.
  return std::string(utf8::first_chars(date, 10));
}

}  // namespace qd::records
