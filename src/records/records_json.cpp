/*
 * Turns the boundary records into ordered JSON objects and compact text, and reads a StorageData
 * back from a parsed value. Each json_of builds an ordered_json whose insertion order is the wire
 * order, and dump_json turns it into text. Reading goes from decode_storage_data to the map or
 * sequence reader. Both map each member to a field number through kStorageDataKeys and hand it to
 * set_field, which uses read_unsigned for the two numeric fields. Every reader failure comes back
 * as text at the first problem met, never as an exception.
 */
#include "records/records_json.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "records/json_kind.h"

namespace qd::records {
namespace {

// An absent optional becomes JSON null so its key is still written; a present value, even "" or 0,
// is written as it is.
template <class T>
OrderedJson or_null(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// The position in this array is the field number used by set_field, the required-field check and
// the array form, so it must follow the declared order of StorageData.
constexpr std::array<std::string_view, 10> kStorageDataKeys = {
    "email",       "userId",   "used",        "available",    "total",
    "usedPercent", "lastSync", "accessToken", "refreshToken", "expiresAt"};
// The first eight keys (email through accessToken) must be present in the object form;
// refreshToken and expiresAt may be left out and then stay empty.
constexpr int kUsedPercent = 5, kRefreshToken = 8, kExpiresAt = 9, kRequiredFields = 8;

// An unsigned integer field: the value when it fits below `max`, else the error text for `type_name`.
std::expected<std::uint64_t, std::string> read_unsigned(const nlohmann::json& value, std::uint64_t max,
                                                        std::string_view type_name) {
  auto out_of_range = [&](const std::string& n) {
    return std::unexpected("invalid value: integer `" + n + "`, expected " + std::string(type_name));
  };
  // Unsigned is tested first because is_number_integer is also true for unsigned values, and
  // reading one above the int64 range as int64 would wrap. Example: 4294967296 against the u32
  // limit gives "invalid value: integer `4294967296`, expected u32".
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > max) return out_of_range(std::to_string(n));
    return n;
  }
  // The parser stores non-negative integers as unsigned, so from parsed text only negatives arrive
  // here: -1 gives "invalid value: integer `-1`, expected u32".
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return out_of_range(std::to_string(n));
    return static_cast<std::uint64_t>(n);
  }
  // Floats, strings, booleans and null are type errors, not range errors: 12.0 gives "invalid
  // type: floating point `12.0`, expected u32".
  return std::unexpected(invalid_type(value, type_name));
}

// Sets field `index` from `value`; an error text when the value has the wrong kind or range.
std::optional<std::string> set_field(StorageData& record, int index, const nlohmann::json& value) {
  // usedPercent takes no null, so null fails here as "invalid type: null, expected u32".
  if (index == kUsedPercent) {
    auto n = read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return n.error();
    record.used_percent = static_cast<std::uint32_t>(*n);
    return std::nullopt;
  }
  if (index == kExpiresAt) {
    // Null clears expiresAt, so an explicit null and a missing key give the same record.
    if (value.is_null()) {
      record.expires_at.reset();
      return std::nullopt;
    }
    auto n = read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
    if (!n) return n.error();
    record.expires_at = *n;
    return std::nullopt;
  }
  // Null is accepted only for refreshToken; a null in any other string field fails below with
  // "invalid type: null, expected a string".
  if (index == kRefreshToken && value.is_null()) {
    record.refresh_token.reset();
    return std::nullopt;
  }
  if (!value.is_string()) return invalid_type(value, "a string");
  const auto& text = value.get_ref<const std::string&>();
  // Indices 5 and 9 have already returned, so this switch only stores the eight string fields.
  switch (index) {
    case 0:
      record.email = text;
      break;
    case 1:
      record.user_id = text;
      break;
    case 2:
      record.used = text;
      break;
    case 3:
      record.available = text;
      break;
    case 4:
      record.total = text;
      break;
    case 6:
      record.last_sync = text;
      break;
    case 7:
      record.access_token = text;
      break;
    case kRefreshToken:
      record.refresh_token = text;
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

// Keys and order match kStorageDataKeys, so this object reads back through
// deserialize_storage_data_map into an equal record.
OrderedJson json_of(const StorageData& r) {
  return OrderedJson{{"email", r.email},
                     {"userId", r.user_id},
                     {"used", r.used},
                     {"available", r.available},
                     {"total", r.total},
                     {"usedPercent", r.used_percent},
                     {"lastSync", r.last_sync},
                     {"accessToken", r.access_token},
                     {"refreshToken", or_null(r.refresh_token)},
                     {"expiresAt", or_null(r.expires_at)}};
}

OrderedJson json_of(const CloudItem& i) {
  return OrderedJson{{"id", i.id},
                     {"name", i.name},
                     {"is_folder", i.is_folder},
                     {"size_bytes", i.size_bytes},
                     {"size", i.size},
                     {"item_count", or_null(i.item_count)},
                     {"mime_type", i.mime_type},
                     {"modified", i.modified},
                     {"owned_by_me", or_null(i.owned_by_me)},
                     {"is_shared", or_null(i.is_shared)},
                     {"owner_email", or_null(i.owner_email)},
                     {"sharing_user", or_null(i.sharing_user)},
                     {"is_team_drive", or_null(i.is_team_drive)}};
}

OrderedJson json_of(const CloudItemsReply& r) {
  // Starting from an empty array makes an empty list come out as [] rather than null.
  OrderedJson items = OrderedJson::array();
  for (const auto& item : r.items) items.push_back(json_of(item));
  return OrderedJson{{"items", std::move(items)}, {"storage_data", json_of(r.storage_data)}};
}

OrderedJson json_of(const DeviceFlowResponse& r) {
  return OrderedJson{{"device_code", r.device_code},
                     {"user_code", r.user_code},
                     {"verification_uri", r.verification_uri},
                     {"verification_uri_complete", or_null(r.verification_uri_complete)},
                     {"expires_in", r.expires_in},
                     {"interval", or_null(r.interval)}};
}

OrderedJson json_of(const logger::LogEntry& e) {
  return OrderedJson{{"timestamp", e.timestamp},
                     {"level", e.level},
                     {"component", e.component},
                     {"action", e.action},
                     {"details", e.details}};
}

OrderedJson json_of(const ScanProgress& p) {
  return OrderedJson{{"scanned_files", p.scanned_files},
                     {"scanned_folders", p.scanned_folders},
                     {"status", p.status},
                     {"failed_folders", p.failed_folders},
                     {"failed_files", p.failed_files}};
}

OrderedJson json_of(const DuplicateFile& f) {
  return OrderedJson{{"id", f.id}, {"path", f.path}, {"date", f.date}};
}

OrderedJson json_of(const DuplicateGroup& g) {
  // As with items, an empty file list is still written as [].
  OrderedJson files = OrderedJson::array();
  for (const auto& f : g.files) files.push_back(json_of(f));
  return OrderedJson{{"hash", g.hash},
                     {"name", g.name},
                     {"size", g.size},
                     {"size_bytes", g.size_bytes},
                     {"files", std::move(files)},
                     {"partial_match", g.partial_match}};
}

std::string dump_json(const OrderedJson& value) {
  // Indent -1 gives compact text, ensure_ascii false keeps non-ASCII characters as raw UTF-8
  // bytes, and the replace handler writes U+FFFD for invalid UTF-8 instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string serialize_log_entries(const std::vector<logger::LogEntry>& entries) {
  OrderedJson list = OrderedJson::array();
  for (const auto& e : entries) list.push_back(json_of(e));
  return dump_json(list);
}

// Exact, case-sensitive comparison: "userid" gives -1 and is skipped like any unknown key.
int match_storage_data_field(std::string_view key) {
  for (std::size_t i = 0; i < kStorageDataKeys.size(); ++i) {
    if (kStorageDataKeys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

std::expected<StorageData, std::string> deserialize_storage_data_map(const nlohmann::json& object) {
  StorageData record;
  // Marks which required fields were set; the two optional fields are not tracked.
  std::array<bool, kRequiredFields> seen{};
  // nlohmann::json keeps members sorted by key bytes, which gives the reporting order the page expects.
  for (const auto& [key, value] : object.items()) {
    int index = match_storage_data_field(key);
    if (index < 0) continue;
    // The first bad member in key order ends the read, so a wrong value is reported even when
    // required keys are also missing.
    if (auto error = set_field(record, index, value)) return std::unexpected(*error);
    if (index < kRequiredFields) seen[static_cast<std::size_t>(index)] = true;
  }
  // Missing fields are reported in declared order: with both email and userId absent, the text
  // names email.
  for (int i = 0; i < kRequiredFields; ++i) {
    if (!seen[static_cast<std::size_t>(i)]) {
      return std::unexpected("missing field `" + std::string(kStorageDataKeys[static_cast<std::size_t>(i)]) +
                             "`");
    }
  }
  return record;
}

std::expected<StorageData, std::string> deserialize_storage_data_seq(const nlohmann::json& array) {
  StorageData record;
  const std::size_t size = array.size();
  // Positions are checked one at a time, so a bad earlier value beats a short array.
  // ["","","","","","x"] fails at position 5 as a type error, while ["a","b","c"] passes three
  // positions and fails at i = 3 with "invalid length 3".
  for (std::size_t i = 0; i < kStorageDataKeys.size(); ++i) {
    if (i >= size) {
      return std::unexpected("invalid length " + std::to_string(size) +
                             ", expected struct StorageData with 10 elements");
    }
    // All ten positions are required here; refreshToken and expiresAt may be null but may not be
    // left out.
    if (auto error = set_field(record, static_cast<int>(i), array[i])) return std::unexpected(*error);
  }
  // Extra elements are found only after all ten have been read: eleven give "invalid length 11,
  // expected fewer elements in array".
  if (size > kStorageDataKeys.size()) {
    return std::unexpected("invalid length " + std::to_string(size) + ", expected fewer elements in array");
  }
  return record;
}

std::expected<StorageData, std::string> decode_storage_data(const nlohmann::json& value) {
  if (value.is_object()) return deserialize_storage_data_map(value);
  if (value.is_array()) return deserialize_storage_data_seq(value);
  // A string, number, boolean or null fails; 7 gives "invalid type: integer `7`, expected struct
  // StorageData".
  return std::unexpected(invalid_type(value, "struct StorageData"));
}

}  // namespace qd::records
