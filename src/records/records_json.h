#pragma once
// The JSON forms of the records that cross the page boundary. Writers are compact, keep the declared field
// order, write an absent optional value as null and never leave a key out; they cannot fail (text that is
// not valid UTF-8 is written with U+FFFD). The StorageData reader takes a parsed value and fails with the
// texts the page shows ("missing field `email`", "invalid type: null, expected a string", ...).
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/records.h"
#include "logger/activity_log.h"

namespace qd::records {

using OrderedJson = nlohmann::ordered_json;

OrderedJson json_of(const StorageData& record);
OrderedJson json_of(const CloudItem& item);
OrderedJson json_of(const CloudItemsReply& reply);
OrderedJson json_of(const DeviceFlowResponse& response);
OrderedJson json_of(const logger::LogEntry& entry);
OrderedJson json_of(const ScanProgress& progress);
OrderedJson json_of(const DuplicateFile& file);
OrderedJson json_of(const DuplicateGroup& group);

// Compact text of a value; invalid UTF-8 inside is replaced, never thrown on.
std::string dump_json(const OrderedJson& value);

template <class Record>
std::string to_json_text(const Record& record) {
  return dump_json(json_of(record));
}

// The success reply of the commands that connect an account.
inline std::string encode_storage_data_reply(const StorageData& record) {
  return to_json_text(record);
}

// The get_logs reply: a JSON array of the entries, in the order given.
std::string serialize_log_entries(const std::vector<logger::LogEntry>& entries);

// Reads a StorageData from a parsed value: an object by key (members in the byte order of their keys, so
// the first failing key in that order is reported; unknown keys are skipped), an array by position (ten
// elements). Any other kind fails with "invalid type: {kind}, expected struct StorageData".
std::expected<StorageData, std::string> decode_storage_data(const nlohmann::json& value);
std::expected<StorageData, std::string> deserialize_storage_data_map(const nlohmann::json& object);
std::expected<StorageData, std::string> deserialize_storage_data_seq(const nlohmann::json& array);

// The field number (0 to 9, in declared order) of a StorageData JSON key, or -1 for a key to skip.
int match_storage_data_field(std::string_view key);

}  // namespace qd::records
