/*
 * Checks the exact text each record writer produces and the results and error texts of the
 * StorageData reader. Writer checks compare whole JSON strings, so a change of key name, key
 * order, null handling or escaping shows up at once. Round trips feed writer text back through
 * decode_storage_data. Reader checks parse JSON first and compare the error text the page shows.
 */
#include "records/records_json.h"

#include <gtest/gtest.h>

namespace qd::records {
namespace {

using nlohmann::json;

// The text of a default StorageData: empty strings, 0, and null for the two absent optionals.
// record_with builds on it.
constexpr std::string_view kEmptyRecord =
    R"({"email":"","userId":"","used":"","available":"","total":"","usedPercent":0,"lastSync":"",)"
    R"("accessToken":"","refreshToken":null,"expiresAt":null})";

StorageData full_record() {
  // refreshToken "" and expiresAt 0 are present values, unlike the nulls in kEmptyRecord, so the
  // round trip shows that empty or zero is not read back as absent.
  return {"me@example.com", "42", "1.5 GB", "13.5 GB", "15.0 GB", 10, "09:05:01 AM", "tok", "", 0};
}

TEST(RecordWriters, StorageDataIsCompactOrderedAndWritesNullForAbsent) {
  EXPECT_EQ(encode_storage_data_reply(StorageData{}), kEmptyRecord);
  EXPECT_EQ(
      encode_storage_data_reply(full_record()),
      R"({"email":"me@example.com","userId":"42","used":"1.5 GB","available":"13.5 GB","total":"15.0 GB",)"
      R"("usedPercent":10,"lastSync":"09:05:01 AM","accessToken":"tok","refreshToken":"","expiresAt":0})");
  // Round trip: absent stays absent, a present empty text and a present 0 stay present.
  EXPECT_EQ(*decode_storage_data(json::parse(kEmptyRecord)), StorageData{});
  EXPECT_EQ(*decode_storage_data(json::parse(encode_storage_data_reply(full_record()))), full_record());
}

TEST(RecordWriters, StringEscapes) {
  StorageData r;
  r.email = "q\" b\\ n\n c\x01 del\x7F /s \xC3\xA9 t\t";
  auto text = encode_storage_data_reply(r);
  EXPECT_NE(text.find(R"("email":"q\" b\\ n\n c\u0001 del)"
                      "\x7F"
                      R"( /s )"
                      "\xC3\xA9"
                      R"( t\t")"),
            std::string::npos)
      << text;
  r.email = "bad \xFF byte";  // never throws; written with the replacement character
  // 0xFF is not valid UTF-8; the three bytes searched for are U+FFFD in UTF-8.
  EXPECT_NE(encode_storage_data_reply(r).find("bad \xEF\xBF\xBD byte"), std::string::npos);
}

TEST(RecordWriters, ExchangeRecords) {
  // Aggregate initialisation follows declared field order. All six optional members are absent
  // here, so each is written as null.
  CloudItem folder{"f1",           "Docs",       true,         0,
                   "\xE2\x80\x94", std::nullopt, "folder",     "2024-05-01",
                   std::nullopt,   std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt};
  EXPECT_EQ(to_json_text(folder),
            R"({"id":"f1","name":"Docs","is_folder":true,"size_bytes":0,"size":"—","item_count":null,)"
            R"("mime_type":"folder","modified":"2024-05-01","owned_by_me":null,"is_shared":null,)"
            R"("owner_email":null,"sharing_user":null,"is_team_drive":null})");
  // Every optional is present, and false booleans are written as false, not null.
  CloudItem shared{"g", "a.txt", false, 2048,  "2.0 KB", 3,    "text/plain",
                   "",  true,    false, "o@x", "s@x",    false};
  EXPECT_EQ(to_json_text(shared),
            R"({"id":"g","name":"a.txt","is_folder":false,"size_bytes":2048,"size":"2.0 KB","item_count":3,)"
            R"("mime_type":"text/plain","modified":"","owned_by_me":true,"is_shared":false,)"
            R"("owner_email":"o@x","sharing_user":"s@x","is_team_drive":false})");
  EXPECT_EQ(to_json_text(CloudItemsReply{{}, StorageData{}}),
            std::string(R"({"items":[],"storage_data":)") + std::string(kEmptyRecord) + "}");
  EXPECT_EQ(to_json_text(DeviceFlowResponse{"dc", "UC", "https://v", std::nullopt, 900, std::nullopt}),
            R"({"device_code":"dc","user_code":"UC","verification_uri":"https://v",)"
            R"("verification_uri_complete":null,"expires_in":900,"interval":null})");
  // The failure counts default to 0 and are still written.
  EXPECT_EQ(to_json_text(ScanProgress{50, 3, "Scan completed."}),
            R"({"scanned_files":50,"scanned_folders":3,"status":"Scan completed.","failed_folders":0,)"
            R"("failed_files":0})");
  EXPECT_EQ(to_json_text(ScanProgress{7, 2, "Scan cancelled.", 1, 4}),
            R"({"scanned_files":7,"scanned_folders":2,"status":"Scan cancelled.","failed_folders":1,)"
            R"("failed_files":4})");
  // Files keep their vector order, and an empty partial_match is written as "" rather than left
  // out.
  DuplicateGroup group{"k", "a.txt", "1.00 KB", 1024, {{"1", "/a.txt", "2024-05-01"}, {"2", "/b/a.txt", ""}}, ""};
  EXPECT_EQ(to_json_text(group),
            R"({"hash":"k","name":"a.txt","size":"1.00 KB","size_bytes":1024,"files":[)"
            R"({"id":"1","path":"/a.txt","date":"2024-05-01"},{"id":"2","path":"/b/a.txt","date":""}],)"
            R"("partial_match":""})");
  group.partial_match = "first_last_512k";
  EXPECT_EQ(to_json_text(group),
            R"({"hash":"k","name":"a.txt","size":"1.00 KB","size_bytes":1024,"files":[)"
            R"({"id":"1","path":"/a.txt","date":"2024-05-01"},{"id":"2","path":"/b/a.txt","date":""}],)"
            R"("partial_match":"first_last_512k"})");
  // An empty list is "[]"; entries keep the order given.
  EXPECT_EQ(serialize_log_entries({}), "[]");
  EXPECT_EQ(serialize_log_entries({{"1", "INFO", "Auth", "A", "d"}, {"2", "WARN", "App", "B", ""}}),
            R"([{"timestamp":"1","level":"INFO","component":"Auth","action":"A","details":"d"},)"
            R"({"timestamp":"2","level":"WARN","component":"App","action":"B","details":""}])");
}

// A valid record object with members replaced (or removed when the value is empty).
std::string record_with(const std::string& key, const std::string& value, const std::string& key2 = "",
                        const std::string& value2 = "") {
  // j is a plain json, so dump writes its keys sorted by bytes, not in kEmptyRecord's order; the
  // reader accepts either.
  json j = json::parse(kEmptyRecord);
  for (const auto& [k, v] : {std::pair{key, value}, std::pair{key2, value2}}) {
    // An empty key skips the pair, which leaves the second pair unused in the one-change calls.
    if (k.empty()) continue;
    // An empty value removes the member, so missing fields can be tested. Any other value is
    // parsed as JSON, so a string must be passed with its own quotes.
    if (v.empty()) {
      j.erase(k);
    } else {
      j[k] = json::parse(v);
    }
  }
  return j.dump();
}

// 1e3 parses as a floating point number and is printed without the exponent, as 1000.0.
// 18446744073709551616 is past the u64 range, so the parser stores it as a double and it fails as
// a type error, not a range error. The user_id key is unknown and skipped, so userId is reported
// missing.
TEST(StorageDataReader, ErrorTexts) {
  struct Case {
    std::string input, error;
  } cases[] = {
      {record_with("email", ""), "missing field `email`"},
      {record_with("accessToken", ""), "missing field `accessToken`"},
      {R"({"email":"","user_id":"","used":"","available":"","total":"","usedPercent":0,"lastSync":"",)"
       R"("accessToken":""})",
       "missing field `userId`"},
      {record_with("accessToken", "null"), "invalid type: null, expected a string"},
      {record_with("email", "5"), "invalid type: integer `5`, expected a string"},
      {record_with("usedPercent", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {record_with("usedPercent", "-1"), "invalid value: integer `-1`, expected u32"},
      {record_with("usedPercent", "12.0"), "invalid type: floating point `12.0`, expected u32"},
      {record_with("usedPercent", "1e3"), "invalid type: floating point `1000.0`, expected u32"},
      {record_with("usedPercent", R"("12")"), "invalid type: string \"12\", expected u32"},
      {record_with("usedPercent", "null"), "invalid type: null, expected u32"},
      {record_with("refreshToken", "1"), "invalid type: integer `1`, expected a string"},
      {record_with("expiresAt", "-5"), "invalid value: integer `-5`, expected u64"},
      {record_with("expiresAt", "1.5"), "invalid type: floating point `1.5`, expected u64"},
      {record_with("expiresAt", "18446744073709551616"),
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {record_with("expiresAt", "true"), "invalid type: boolean `true`, expected u64"},
      {R"("text")", "invalid type: string \"text\", expected struct StorageData"},
      {"7", "invalid type: integer `7`, expected struct StorageData"},
      {R"(["a","b","c"])", "invalid length 3, expected struct StorageData with 10 elements"},
      {R"(["","","","","",0,"","",null,null,1])", "invalid length 11, expected fewer elements in array"},
      {R"(["","","","","","x"])", "invalid type: string \"x\", expected u32"},
      // Several wrong members: the first in byte order of the keys wins ("accessToken" < "email").
      {record_with("email", "1", "accessToken", "2"), "invalid type: integer `2`, expected a string"},
      // A wrong member is reported before a missing one.
      {R"({"usedPercent":"x"})", "invalid type: string \"x\", expected u32"},
  };
  for (const auto& c : cases) {
    auto got = decode_storage_data(json::parse(c.input));
    // The test stops at the first input that decodes, since error() may only be read from a failed
    // result.
    ASSERT_FALSE(got) << c.input;
    EXPECT_EQ(got.error(), c.error) << c.input;
  }
}

TEST(StorageDataReader, KindOfAStringShowsItsEscapes) {
  auto got = decode_storage_data(json::parse(R"({"usedPercent":"tab\tq\"b\\nul\u0000nb\u00a0\u00e9"})"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), R"(invalid type: string "tab\tq\"b\\nul\0nb\u{a0})"
                         "\xC3\xA9"
                         R"(", expected u32)");
}

// Keys in reverse order, a nested unknown member and the largest u32, 4294967295, are all
// accepted. The array form with the same values gives an equal record.
TEST(StorageDataReader, AcceptsAnyKeyOrderExtraMembersAndTheArrayForm) {
  auto object = decode_storage_data(json::parse(
      R"({"expiresAt":99,"extra":{"deep":[1,2]},"accessToken":"t","lastSync":"s","usedPercent":4294967295,)"
      R"("total":"T","available":"A","used":"U","userId":"I","email":"E","refreshToken":"r"})"));
  ASSERT_TRUE(object) << object.error();
  StorageData want{"E", "I", "U", "A", "T", 4294967295u, "s", "t", "r", 99};
  EXPECT_EQ(*object, want);
  auto array = decode_storage_data(json::parse(R"(["E","I","U","A","T",4294967295,"s","t","r",99])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array, want);
  EXPECT_EQ(match_storage_data_field("userId"), 1);
  // Keys are matched case-sensitively.
  EXPECT_EQ(match_storage_data_field("userid"), -1);
}

}  // namespace
}  // namespace qd::records
