#include "services/gcs/connect.h"

#include <nlohmann/json.hpp>

#include "records/credentials.h"
#include "records/display_texts.h"

namespace qd::services::gcs {
namespace {

constexpr std::string_view kInvalidKey =
    "Invalid Google Cloud Storage key: paste the whole JSON key file of a service account "
    "(it holds \"type\": \"service_account\", \"client_email\" and \"private_key\").";

bool non_empty_text(const nlohmann::json& key, const char* name) {
  const auto it = key.find(name);
  return it != key.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

}  // namespace

qd::Result<void> check_service_account_key(std::string_view key_json) {
  // Parse errors are not passed on: their texts quote the input, which holds the private key.
  const auto key = nlohmann::json::parse(key_json, nullptr, false);
  if (key.is_discarded() || !key.is_object()) return qd::fail(std::string(kInvalidKey));
  const auto type = key.find("type");
  if (type == key.end() || *type != "service_account" || !non_empty_text(key, "client_email") ||
      !non_empty_text(key, "private_key")) {
    return qd::fail(std::string(kInvalidKey));
  }
  return {};
}

Result<KeyAccount> read_key_form(const KeyForm& form) {
  return KeyAccount{"service_account@gcs", "gcs_user", records::kNotAvailable,
                    std::string(records::kGcsKeyPrefix) + std::string(form.key_id)};
}

Result<std::string> check_key(std::string_view credential) {
  std::string_view key = credential;
  if (key.starts_with(records::kGcsKeyPrefix)) key.remove_prefix(records::kGcsKeyPrefix.size());
  if (auto checked = check_service_account_key(key); !checked) return std::unexpected(checked.error());
  return std::string(credential);
}

}  // namespace qd::services::gcs
