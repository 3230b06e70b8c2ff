#pragma once
// Unicode-aware text helpers of the account engines: lower-casing, white space, provider names.
#include <string>
#include <string_view>
#include <vector>

namespace qd::records {

// Unicode lower-casing, the same in every locale (with the final sigma and "İ" -> "i̇" casings);
// ill-formed UTF-8 is repaired first.
std::string unicode_lower(std::string_view text);

// Unicode White_Space, as a code point.
bool is_white_space(char32_t c);
// The text without white space at either end.
std::string_view trim_white_space(std::string_view text);
// The pieces between runs of white space; none are empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// Whether `part` occurs anywhere in `text`: the substring test of the provider-name rules.
inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The provider name as the key-based connections compare it: lower-cased, every blank (U+0020) removed.
std::string normalise_provider_name(std::string_view provider);

}  // namespace qd::records
