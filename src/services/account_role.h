#pragma once
// What a service offers the account engine: the connection check, the account figures and the file browser's listing. A field left empty means the service does not offer it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime/error.h"
#include "records/records.h"
#include "requests/paging.h"
#include "requests/replies.h"

namespace qd::services {

// The key form of connect_access_key_provider as the page sent it, with the provider's normalised name.
struct KeyForm {
  std::string_view key_id;
  std::string_view secret;
  std::string_view region;
  std::string_view name;  // records::normalise_provider_name of the provider
};

// A key connection as the record shows it: who the account is, the text of its three figures, and the
// credential text the record keeps (the engine seals it).
struct KeyAccount {
  std::string email;
  std::string user_id;
  std::string_view figures;
  std::string credential;
};

// The figures after a sign-in, and the access token as the record keeps it (pCloud's with its region mark).
// No figures: the service could not tell them, and the record shows "N/A" throughout.
struct SignedInAccount {
  std::optional<requests::AccountFigures> figures;
  std::string access_token;
};

// The figures of a service whose access token stays as it came: its account request's figures, or its
// failure (`fetch` is the service's account request).
template <Result<requests::AccountFigures> (*fetch)(std::string_view access_token)>
Result<SignedInAccount> figures_keeping_token(std::string_view access_token) {
  auto figures = fetch(access_token);
  if (!figures) return std::unexpected(figures.error());
  return SignedInAccount{std::move(*figures), std::string(access_token)};
}

// The region hints of the browser sign-in's callback: its "hostname" (percent-decoded, non-empty) and
// "locationid".
struct CallbackRegion {
  std::optional<std::string> hostname;
  std::optional<std::uint64_t> location_id;
};

// A code exchange's reply, and whether the stored token gets the service's region mark.
struct CodeExchange {
  nlohmann::json reply;
  bool marked = false;
};

// The OAuth registration and endpoints of a service.
struct OAuthFacts {
  std::string_view client_id_setting = {};
  std::string_view authorization_url = {};
  std::string_view token_url = {};
  std::string_view device_code_url = {};  // empty where the service has none
  std::string_view redirect_scope = {};   // of the browser sign-in
  std::string_view device_scope = {};     // of a device-authorization request
  // Asked of the sign-in page before and after the scope.
  std::string_view extras_before_scope = {};
  std::string_view extras_after_scope = {};
  // A service whose accounts live in regions marks the stored token of the other region with this prefix;
  // a refresh of a marked token goes to marked_token_url and the renewed token keeps the mark.
  std::string_view region_mark = {};
  std::string_view marked_token_url = {};
  // The service's own code exchange (client id, secret, code, the callback's hints); empty: the standard
  // authorization-code grant at token_url.
  std::function<Result<CodeExchange>(std::string_view client_id, std::string_view secret, std::string_view code,
                                     const CallbackRegion& region)>
      exchange_code = {};
};

struct AccountRole {
  // The key form read into the record's account and credential, before any request; fails with the form's
  // own text ("Invalid Azure connection string").
  std::function<Result<KeyAccount>(const KeyForm& form)> read_key_form = {};
  // One check of a packed credential against the service. Gives the credential to keep (Nextcloud's with
  // the server URL trimmed), or the service's error text.
  std::function<Result<std::string>(std::string_view credential)> check_key = {};
  // Logs in with the form's e-mail address and password and gives the sealed connection record (MEGA).
  std::function<Result<StorageData>(std::string_view provider, std::string_view email, std::string_view password)>
      login = {};
  // The account figures after a sign-in with this access token.
  std::function<Result<SignedInAccount>(std::string_view access_token)> figures = {};
  // The OAuth registration; none for a service without browser or device sign-in.
  std::optional<OAuthFacts> oauth = {};
  // One folder of the file browser (none: the root), unsorted, sizes left for the engine; each further
  // page passes next_page first.
  std::function<Result<std::vector<CloudItem>>(std::string_view access_token,
                                               const std::optional<std::string>& folder_id,
                                               const requests::NextPagePass& next_page)>
      browse = {};
};

}  // namespace qd::services
