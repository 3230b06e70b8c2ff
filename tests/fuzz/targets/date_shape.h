#pragma once
// The shape of the S3 client's UTC dates: "YYYY-MM-DDTHH:MM:SS", a fraction without trailing zeros when
// there is one, "Z".
#include <string_view>

namespace qd::fuzz {

inline bool is_s3_utc_date(std::string_view t) {
  auto digit = [&](std::size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  static constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:dd";
  if (t.size() < kForm.size() + 1 || !t.ends_with('Z')) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    if (kForm[i] == 'd' ? !digit(i) : t[i] != kForm[i]) return false;
  }
  std::string_view rest = t.substr(kForm.size(), t.size() - kForm.size() - 1);
  if (rest.empty()) return true;
  if (rest.size() < 2 || rest[0] != '.' || rest.back() == '0') return false;
  for (char c : rest.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace qd::fuzz
