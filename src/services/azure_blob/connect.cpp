/*
 * Checks an Azure account key by listing containers, and turns the key form into the stored
 * credential. check_key_connection builds the public-cloud address from the account name and hands
 * it to check_key_connection_at, which signs one container listing. check_key reads a stored
 * credential back and runs that same check. read_key_form takes either a bare name and key or a
 * connection string, and packs both into the credential that read_azure_credential later splits.
 */
#include "services/azure_blob/connect.h"

#include "platform/azure/blob_client.h"
#include "records/credentials.h"
#include "records/display_texts.h"
#include "records/text_utils.h"
#include "services/azure_blob/account.h"

namespace qd::services::azure_blob {
namespace {

// Put in front of both the address error and the listing error, so every failure of the check has
// one form.
constexpr std::string_view kFailed = "Azure Auth Failed: ";

}  // namespace

qd::Result<void> check_key_connection(std::string_view account_name, std::string_view account_key) {
  auto endpoint = qd::azure::public_blob_endpoint(account_name);
  // An account name that cannot be a host label fails here, before any client exists, so nothing
  // is sent; the error kind is kept.
  if (!endpoint) return qd::fail(endpoint.error().kind, std::string(kFailed) + endpoint.error().text);
  return check_key_connection_at(*endpoint, account_name, account_key);
}

qd::Result<void> check_key_connection_at(std::string_view blob_endpoint, std::string_view account_name,
                                         std::string_view account_key) {
  qd::azure::BlobClient client({std::string(account_name), std::string(account_key)},
                               std::string(blob_endpoint));
  // Only the first page is asked for: any page proves the key.
  auto page = client.list_containers();
  if (!page) return qd::fail(page.error().kind, std::string(kFailed) + page.error().text);
  return {};
}

std::optional<ConnectionAccount> parse_azure_connection_string(std::string_view text) {
  ConnectionAccount account;
  std::size_t start = 0;
  // The <= lets a text that ends in ';', or an empty text, still give a final empty piece. Keys
  // are matched with no trimming, so " AccountName=a" is ignored.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (piece.starts_with("AccountName=")) account.name = piece.substr(12);
    if (piece.starts_with("AccountKey=")) account.key = piece.substr(11);
    // A later piece overwrites an earlier one: "AccountName=a;AccountName=b" gives b.
    start = end + 1;
  }
  if (account.name.empty() || account.key.empty()) return std::nullopt;
  return account;
}

Result<KeyAccount> read_key_form(const KeyForm& form) {
  ConnectionAccount account{std::string(form.key_id), std::string(form.secret)};
  // With a connection string the secret field is not read: both the name and the key come from the
  // string.
  if (records::contains(form.key_id, "DefaultEndpointsProtocol")) {
    auto parsed = parse_azure_connection_string(form.key_id);
    if (!parsed) return fail("Invalid Azure connection string");
    account = std::move(*parsed);
  }
  return KeyAccount{"azure_user@" + std::string(form.name), "azure_user", records::kNotAvailable,
                    records::pack_credential(records::kAzureKeyMarker, account.name, account.key)};
}

Result<std::string> check_key(std::string_view credential) {
  auto account = read_azure_credential(credential);
  if (!account) return std::unexpected(account.error());
  if (auto checked = check_key_connection(account->name, account->key); !checked) {
    return std::unexpected(checked.error());
  }
  // On success the credential is returned unchanged, as it was given.
  return std::string(credential);
}

}  // namespace qd::services::azure_blob
