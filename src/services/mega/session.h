#pragma once
// One MEGA session for one command: the credential text of the connection record split, a client on the
// service's default API address, the log-in and the account's node tree. Nothing of it outlives the
// command; every MEGA command logs in anew.
#include <optional>
#include <string>
#include <string_view>

#include "platform/mega/client.h"
#include "platform/runtime/error.h"

namespace qd::services::mega {

// The MegaSessionToken "{email}::{password}" split at its first "::", so a password that itself holds
// "::" comes back whole. nullopt without any "::".
struct Credential {
  std::string email;
  std::string password;
};
std::optional<Credential> split_session_token(std::string_view token);

// "{email}::{password}", nothing escaped.
std::string session_token(std::string_view email, std::string_view password);

struct Session {
  qd::mega::Client client;
  qd::mega::NodeTree tree;
};

// Logs in with no second factor and fetches the account's own tree. Fails with "Mega login failed: {}"
// (the client's text) when the log-in is refused, else with the client's text unchanged. The texts never
// carry the password or the session id.
Result<Session> open_session(std::string_view email, std::string_view password,
                             qd::mega::ClientOptions options = {});

// A node's time as "YYYY-MM-DD" in UTC (the year always with four digits, "0880-08-25"); empty when it has
// none.
std::string utc_date(const std::optional<std::int64_t>& seconds);

// ASCII-case-insensitive "root".
bool is_root_word(std::string_view id);

}  // namespace qd::services::mega
