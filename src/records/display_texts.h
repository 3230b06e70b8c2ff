#pragma once
// The display texts of account records and browsed items: short size texts, the clock text of lastSync
// and an HTTP date as a numeric date. Pure functions that never fail.
#include <cstdint>
#include <string>
#include <string_view>

namespace qd::records {

// The account figure shown where a service gives none.
inline constexpr std::string_view kNotAvailable = "N/A";

// "0 B" for 0, else one decimal and a unit in steps of 1024 ("1.2 KB", "1024.0 KB", "16384.0 PB").
std::string format_size_short(std::uint64_t bytes);

// The UTC time of day on a 12-hour clock, "hh:mm:ss AM" / "hh:mm:ss PM", from the system clock.
std::string format_utc_clock_time();
// The same text for `seconds` since the Unix epoch (negative counts as 0).
std::string format_clock_time(std::int64_t seconds);

// "Tue, 05 Jan 2024 10:00:00 GMT" -> "2024-01-05"; any other text gives its first 10 characters.
std::string convert_http_date(std::string_view date);

}  // namespace qd::records
