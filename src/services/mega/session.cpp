#include "services/mega/session.h"

#include <cstdio>
#include <ctime>

namespace qd::services::mega {

std::optional<Credential> split_session_token(std::string_view token) {
  constexpr std::string_view kSeparator = "::";
  const std::size_t at = token.find(kSeparator);
  if (at == std::string_view::npos) return std::nullopt;
  return Credential{std::string(token.substr(0, at)), std::string(token.substr(at + kSeparator.size()))};
}

std::string session_token(std::string_view email, std::string_view password) {
  return std::string(email) + "::" + std::string(password);
}

Result<Session> open_session(std::string_view email, std::string_view password, qd::mega::ClientOptions options) {
  Session session{qd::mega::Client(std::move(options)), {}};
  if (auto login = session.client.login(email, password); !login) {
    Error error = std::move(login.error());
    error.text = "Mega login failed: " + error.text;
    return std::unexpected(std::move(error));
  }
  auto tree = session.client.fetch_nodes();
  if (!tree) return std::unexpected(std::move(tree.error()));
  session.tree = std::move(*tree);
  return session;
}

std::string utc_date(const std::optional<std::int64_t>& seconds) {
  if (!seconds) return {};
  const std::time_t t = static_cast<std::time_t>(*seconds);
  std::tm tm{};
  if (!::gmtime_r(&t, &tm)) return {};
  // The year with at least four digits, as every other date: strftime's %Y writes the year 880 as "880".
  char text[32];
  const int n =
      std::snprintf(text, sizeof text, "%04ld-%02d-%02d", tm.tm_year + 1900L, tm.tm_mon + 1, tm.tm_mday);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

bool is_root_word(std::string_view id) {
  if (id.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = id[i] >= 'A' && id[i] <= 'Z' ? static_cast<char>(id[i] + 32) : id[i];
    if (c != "root"[i]) return false;
  }
  return true;
}

}  // namespace qd::services::mega
