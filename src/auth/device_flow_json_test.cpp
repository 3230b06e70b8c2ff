/*
 * Checks the device-flow reader against object and array input and pins its exact error texts and
 * positions, including both sides of the nesting limit.
 */
#include "auth/device_flow_json.h"

#include <gtest/gtest.h>

#include "records/records_json.h"

namespace qd::auth {
namespace {

// The four required fields only; the two optional ones come back empty.
constexpr std::string_view kMinimal =
    R"({"device_code":"dc","user_code":"UC","verification_uri":"https://v","expires_in":900})";

TEST(DeviceFlowReader, ReadsObjectAndArrayForms) {
  // Trailing white space, here a CR LF, is accepted.
  auto minimal = parse_device_flow_response(std::string(kMinimal) + "\r\n");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(*minimal, (DeviceFlowResponse{"dc", "UC", "https://v", std::nullopt, 900, std::nullopt}));
  // Serialising back writes the absent optional fields as null.
  EXPECT_EQ(records::to_json_text(*minimal), R"({"device_code":"dc","user_code":"UC","verification_uri":"https://v",)"
                                    R"("verification_uri_complete":null,"expires_in":900,"interval":null})");

  // Exercises keys in another order than the fields, skipped unknown keys with nested values, an
  // escaped quote and the largest u64, 2^64 - 1.
  auto full = parse_device_flow_response(
      R"( {"interval":5,"verification_url":"skipped","extra":{"a":[1,-2.5e3,true,null,"\u00e9\n"]},)"
      R"("verification_uri_complete":"https://v?c=UC","expires_in":18446744073709551615,)"
      R"("user_code":"UC","device_code":"d\"c","verification_uri":"https://v"} )");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full,
            (DeviceFlowResponse{"d\"c", "UC", "https://v", "https://v?c=UC", 18446744073709551615u, 5}));

  // The array form with nulls in the two optional places.
  auto array = parse_device_flow_response(R"(["d","u","v",null,5,null])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array, (DeviceFlowResponse{"d", "u", "v", std::nullopt, 5, std::nullopt}));
}

TEST(DeviceFlowReader, ErrorTextsWithPositions) {
  // The outer object plus 127 arrays make 128 containers, one more than depth_ allows; the 127th
  // '[' is at byte 131, so the error is at column 132.
  std::string nested_127 = R"({"x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  // Each column is a byte count on its line; the duplicate-key case, for example, points just
  // after the second "device_code", at byte 32.
  struct Case {
    std::string input, error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{}", "missing field `device_code` at line 1 column 2"},
      {R"({"device_code":"d","user_code":"u","verification_uri":"v"})",
       "missing field `expires_in` at line 1 column 58"},
      {"[]", "invalid length 0, expected struct DeviceFlowResponse with 6 elements at line 1 column 2"},
      {"5", "invalid type: integer `5`, expected struct DeviceFlowResponse at line 1 column 1"},
      {"null", "invalid type: null, expected struct DeviceFlowResponse at line 1 column 4"},
      {R"({"expires_in":"900"})", "invalid type: string \"900\", expected u64 at line 1 column 19"},
      {R"({"expires_in":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 16"},
      {R"({"expires_in":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 17"},
      {R"({"device_code":"a","device_code":"b"})", "duplicate field `device_code` at line 1 column 32"},
      {"{\n  \"device_code\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 18"},
      {std::string(kMinimal) + "\nx", "trailing characters at line 2 column 1"},
      {R"(["d","u","v",null,5,null,7])", "trailing characters at line 1 column 26"},
      {R"({"device_code":"d",)", "EOF while parsing a value at line 1 column 19"},
      {R"({"device_code":"d")", "EOF while parsing an object at line 1 column 18"},
      {R"({"device_code" "d"})", "expected `:` at line 1 column 16"},
      {R"({"a":tru})", "expected ident at line 1 column 9"},
      {R"({"a":01})", "invalid number at line 1 column 7"},
      {R"({"device_code":"\q"})", "invalid escape at line 1 column 18"},
      {R"({"a":1e999})", "number out of range at line 1 column 10"},
      {nested_127, "recursion limit exceeded at line 1 column 132"},
  };
  // ASSERT_FALSE stops at the first input that unexpectedly parses and names it.
  for (const auto& c : cases) {
    auto got = parse_device_flow_response(c.input);
    ASSERT_FALSE(got) << c.input;
    EXPECT_EQ(got.error(), c.error) << c.input;
  }
  // One level less is within the limit.
  std::string nested_126 = R"({"x":)" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(parse_device_flow_response(nested_126).error().starts_with("missing field `device_code`"));
}

}  // namespace
}  // namespace qd::auth
