// The argument reader of the page's command calls. Input: the call's argument text as the page sends it.
// Promises: every text handed back and every error text is valid UTF-8 (both go back to the page as
// JSON); an error names the key and the command in the fixed form; a text is read exactly when the member
// is a string; a StorageData read from the arguments, written as the page gets it and read again, is the
// same record.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "commands/args.h"
#include "records/records_json.h"
#include "fuzz_check.h"
#include "platform/runtime/utf8.h"

namespace {

void check_error(const qd::Error& error, std::string_view key) {
  QD_FUZZ_CHECK(qd::utf8::is_valid(error.text));
  QD_FUZZ_CHECK(error.text.starts_with("invalid args `" + std::string(key) + "` for command `list_folder`: "));
}

template <class T>
bool check(const qd::Result<T>& result, std::string_view key) {
  if (!result) check_error(result.error(), key);
  return result.has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string payload(qd::fuzz::as_text(data, size));
  const qd::commands::ArgReader reader("list_folder", qd::commands::Payload(payload));
  // The keys the commands read, and every key the arguments themselves hold.
  std::vector<std::string> keys = {"folderId", "provider", "accessToken", "files", "storageData", "data", ""};
  const auto parsed = nlohmann::json::parse(qd::utf8::repair(payload), nullptr, false);
  if (parsed.is_object())
    for (const auto& item : parsed.items()) keys.push_back(item.key());
  for (const auto& key : keys) {
    const nlohmann::json* member = nullptr;
    if (parsed.is_object())
      if (auto it = parsed.find(key); it != parsed.end()) member = &*it;
    auto text = reader.text(key);
    if (check(text, key)) QD_FUZZ_CHECK(qd::utf8::is_valid(*text));
    QD_FUZZ_CHECK(text.has_value() == (member && member->is_string()));
    if (auto optional = reader.optional_text(key); check(optional, key) && *optional)
      QD_FUZZ_CHECK(qd::utf8::is_valid(**optional));
    if (auto texts = reader.texts(key); check(texts, key))
      for (const auto& t : *texts) QD_FUZZ_CHECK(qd::utf8::is_valid(t));
    (void)check(reader.optional_record(key), key);
    if (auto record = reader.record(key); check(record, key)) {
      const auto written = qd::records::to_json_text(*record);
      QD_FUZZ_CHECK(qd::utf8::is_valid(written));
      auto again = qd::records::decode_storage_data(nlohmann::json::parse(written, nullptr, false));
      QD_FUZZ_CHECK(again && *again == *record);
    }
  }
  // A bytes payload has no members: every reader fails with the fixed form.
  const qd::commands::ArgReader bytes("list_folder", qd::commands::Payload(std::vector<std::uint8_t>(data, data + size)));
  (void)check(bytes.text("folderId"), "folderId");
  return 0;
}
