/*
 * Table tests for the display texts and the text helpers. Rounding ties, the unit boundaries and
 * the PB clamp are checked for sizes. Midnight, noon and negative inputs are checked for the
 * clock. Case, padding and other separators are checked for dates. The locale-independent Unicode
 * lowering and trimming are checked last.
 */
#include "records/display_texts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "records/text_utils.h"

namespace qd::records {
namespace {

TEST(DisplayTexts, SizeTextTable) {
  // The cases sit at each unit edge. 1023 stays in B, and 1048575 prints 1024.0 KB because
  // rounding happens after the unit is chosen. The all-ones value stays clamped at PB.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0 B"},
      {1, "1.0 B"},
      {1023, "1023.0 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},  // 1.25: the tie goes to the even digit
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {16106127360ULL, "15.0 GB"},
      {1ULL << 60, "1024.0 PB"},
      {~0ULL, "16384.0 PB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size_short(bytes), text) << bytes;
}

TEST(DisplayTexts, ClockTextTable) {
  // The cases cover midnight (12 AM), noon (12 PM), 13:00 (01 PM), one second before midnight, a
  // timestamp whose days are dropped, and a negative input.
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {5, "12:00:05 AM"},
      {9 * 3600 + 5 * 60 + 3, "09:05:03 AM"},
      {12 * 3600 + 30 * 60, "12:30:00 PM"},
      {13 * 3600 + 7 * 60 + 9, "01:07:09 PM"},
      {23 * 3600 + 59 * 60 + 59, "11:59:59 PM"},
      {1704067200 + 12 * 3600, "12:00:00 PM"},  // days are dropped
      {-100, "12:00:00 AM"},                    // a clock before the epoch counts as 0
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_clock_time(seconds), text) << seconds;
  // The live clock has the same shape: "hh:mm:ss AM" with an hour from 01 to 12.
  const std::string now = format_utc_clock_time();
  // The live clock can only be checked for shape: eleven characters, colons at positions 2 and 5,
  // and an AM or PM suffix.
  ASSERT_EQ(now.size(), 11u) << now;
  const int hour = std::stoi(now.substr(0, 2));
  EXPECT_TRUE(hour >= 1 && hour <= 12) << now;
  EXPECT_TRUE(now.ends_with(" AM") || now.ends_with(" PM")) << now;
  EXPECT_EQ(now[2], ':');
  EXPECT_EQ(now[5], ':');
}

TEST(DisplayTexts, HttpDateTable) {
  // The cases give an unpadded day, an ISO date that falls back to its first 10 characters, and an
  // upper-case month that also falls back. "5th" passes through as the day, non-ASCII white space
  // still splits the fields, and eleven é characters are cut to ten.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Tue, 05 Jan 2024 10:00:00 GMT", "2024-01-05"},
      {"Wed, 7 Feb 2024 08:00:00 GMT", "2024-02-07"},
      {"2024-03-04T10:00:00Z", "2024-03-04"},
      {"Tue, 05 JAN 2024 10:00:00 GMT", "Tue, 05 JA"},
      {"Thu, 5th Mar 24", "24-03-5th"},
      {"  Fri,\t9\u00A0Dec   2022 ", "2022-12-09"},  // any Unicode white space separates
      {"short", "short"},
      {"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(convert_http_date(in), out) << in;
}

TEST(TextUtils, LowerCasingIsFullUnicodeAndNormalisingDropsBlanks) {
  EXPECT_EQ(records::normalise_provider_name("Amazon S3"), "amazons3");
  EXPECT_EQ(records::normalise_provider_name("Azure Blob Storage"), "azureblobstorage");
  // Only U+0020 is removed, so the inner tab stays, and the leading blank is dropped along with
  // the others.
  EXPECT_EQ(records::normalise_provider_name(" DigitalOcean\tSpaces "), "digitalocean\tspaces");  // only U+0020 goes
  EXPECT_EQ(records::unicode_lower("\u00C9T\u00C9 \u0130"), "\u00E9t\u00E9 i\u0307");
  // A capital sigma at the end of a word lowers to final sigma, while a sigma standing alone
  // lowers to the ordinary form.
  EXPECT_EQ(records::unicode_lower("\u039F\u0394\u039F\u03A3 \u03A3"), "\u03BF\u03B4\u03BF\u03C2 \u03C3");  // final sigma
  EXPECT_EQ(records::unicode_lower("FILE\xFF"), "file\uFFFD");  // ill-formed input repaired, not dropped
  std::setlocale(LC_ALL, "tr_TR.UTF-8");  // where installed: casing must not follow the locale
  EXPECT_EQ(records::unicode_lower("SFTP FILE"), "sftp file");
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(records::trim_white_space("\u3000 key \u00A0"), "key");
  EXPECT_EQ(records::trim_white_space(" \t "), "");
}

}  // namespace
}  // namespace qd::records
