/*
 * Parses a command's text payload once, into a JSON object, and reads typed arguments from it by
 * key. Each accessor looks its key up through member, which fails for a bytes payload and gives a
 * null pointer for an absent key. required turns that null pointer into a missing-key failure. The
 * typed accessors then check the JSON type, and every failure is built by failure, which names
 * both the key and the command. The optional accessors treat an absent key and a JSON null alike
 * as no value.
 */
#include "commands/args.h"

#include "records/json_kind.h"
#include "records/records_json.h"
#include "platform/runtime/utf8.h"

namespace qd::commands {

// A bytes payload does not fail here: the reader only marks it, so that each later lookup fails
// with a message naming its key.
ArgReader::ArgReader(std::string command, const Payload& payload) : command_(std::move(command)) {
  if (!std::holds_alternative<std::string>(payload)) {
    bytes_payload_ = true;
    return;
  }
  // Outside text: repaired first, so one bad byte does not cost the call all of its arguments.
  auto parsed = nlohmann::json::parse(utf8::repair(std::get<std::string>(payload)), nullptr, false);
  // Text that does not parse, or that parses to something other than an object, leaves object_
  // empty, so each key then reads as missing rather than as a parse error.
  if (parsed.is_object()) object_ = std::move(parsed);
}

std::unexpected<Error> ArgReader::failure(std::string_view key, const std::string& reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason);
}

Result<const nlohmann::json*> ArgReader::member(std::string_view key) const {
  if (bytes_payload_) {
    return failure(key, "command " + command_ + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
  }
  auto it = object_.find(key);
  // A null pointer means the key is absent, which is not a failure at this level.
  return it == object_.end() ? nullptr : &*it;
}

Result<const nlohmann::json*> ArgReader::required(std::string_view key) const {
  auto found = member(key);
  // Only an absent key fails here; a present JSON null passes, and text() then refuses it as not a
  // string.
  if (found && *found == nullptr) {
    return failure(key, "command " + command_ + " missing required key " + std::string(key));
  }
  return found;
}

Result<std::string> ArgReader::text(std::string_view key) const {
  auto found = required(key);
  if (!found) return std::unexpected(found.error());
  const nlohmann::json& value = **found;
  if (!value.is_string()) return failure(key, records::invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto found = member(key);
  if (!found) return std::unexpected(found.error());
  if (*found == nullptr || (*found)->is_null()) return std::optional<std::string>();
  if (!(*found)->is_string()) return failure(key, records::invalid_type(**found, "a string"));
  return (*found)->get<std::string>();
}

Result<std::vector<std::string>> ArgReader::texts(std::string_view key) const {
  auto found = required(key);
  if (!found) return std::unexpected(found.error());
  const nlohmann::json& value = **found;
  if (!value.is_array()) return failure(key, records::invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  // The first non-string element fails the whole list, so no partial list is returned.
  for (const auto& element : value) {
    if (!element.is_string()) return failure(key, records::invalid_type(element, "a string"));
    out.push_back(element.get<std::string>());
  }
  return out;
}

Result<StorageData> ArgReader::record(std::string_view key) const {
  auto found = required(key);
  if (!found) return std::unexpected(found.error());
  auto decoded = records::decode_storage_data(**found);
  if (!decoded) return failure(key, decoded.error());
  return std::move(*decoded);
}

Result<std::optional<StorageData>> ArgReader::optional_record(std::string_view key) const {
  auto found = member(key);
  if (!found) return std::unexpected(found.error());
  if (*found == nullptr || (*found)->is_null()) return std::optional<StorageData>();
  auto decoded = records::decode_storage_data(**found);
  if (!decoded) return failure(key, decoded.error());
  return std::optional<StorageData>(std::move(*decoded));
}

}  // namespace qd::commands
