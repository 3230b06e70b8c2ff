#pragma once
// Reading the arguments of a page call. The page sends one JSON object; a member is found by its exact key
// and other members are ignored; a payload that is not a JSON object has no members. Every reader returns
// the value or the error the page receives:
//   "invalid args `{key}` for command `{command}`: {reason}"
// with reasons such as "command {command} missing required key {key}" or
// "invalid type: integer `5`, expected a string".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/records.h"
#include "platform/runtime/error.h"
#include "platform/shell/page_call.h"

namespace qd::commands {

using Payload = std::variant<std::string, std::vector<std::uint8_t>>;

class ArgReader {
 public:
  ArgReader(std::string command, const Payload& payload);
  explicit ArgReader(const shell::PageCall& call) : ArgReader(call.name, call.payload) {}

  // A string, taken unchanged (an empty string is a valid text; no other kind becomes text).
  Result<std::string> text(std::string_view key) const;
  // As text; an absent member or null gives none.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // An array of strings, in array order.
  Result<std::vector<std::string>> texts(std::string_view key) const;
  // A StorageData from an object or array (decode_storage_data).
  Result<StorageData> record(std::string_view key) const;
  // As record; an absent member or null gives none.
  Result<std::optional<StorageData>> optional_record(std::string_view key) const;

 private:
  // The member, or nullptr when there is none; fails for a bytes payload.
  Result<const nlohmann::json*> member(std::string_view key) const;
  std::unexpected<Error> failure(std::string_view key, const std::string& reason) const;
  Result<const nlohmann::json*> required(std::string_view key) const;

  std::string command_;
  bool bytes_payload_ = false;
  nlohmann::json object_ = nlohmann::json::object();
};

}  // namespace qd::commands
