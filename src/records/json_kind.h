#pragma once
// How a JSON value that has the wrong kind is named in error texts: "null", "boolean `true`",
// "integer `5`", "floating point `12.0`", "string \"x\"", "sequence", "map". The page shows these texts,
// so their form is fixed.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qd::records {

std::string describe_json_kind(const nlohmann::json& value);

// "invalid type: {kind}, expected {expected}": the error text of a value of the wrong kind.
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// "floating point `{x}`": the shortest decimal that reads back as x, never with an exponent, a whole
// number with ".0" added.
std::string describe_float(double value);

// "string \"{text}\"" with quote and backslash escaped, NUL, tab, line feed and carriage return as
// \0 \t \n \r, and other characters that do not print as \u{hex}.
std::string describe_string(std::string_view text);

}  // namespace qd::records
