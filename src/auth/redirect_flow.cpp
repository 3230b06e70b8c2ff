#include "auth/redirect_flow.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <span>

#include "auth/account_quota.h"
#include "auth/callback_request.h"
#include "auth/client_config.h"
#include "records/credentials.h"
#include "auth/loopback_listener.h"
#include "requests/replies.h"
#include "records/text_utils.h"
#include "auth/token_reply.h"
#include "logger/activity_log.h"
#include "services/name_rules.h"
#include "services/table.h"

namespace qd::auth {
namespace {

constexpr std::string_view kStateMismatch =
    "OAuth state mismatch: the answer does not belong to this sign-in. Please try again.";
constexpr std::string_view kStateMismatchPage = "This answer does not belong to the sign-in in progress.";
constexpr std::string_view kNoCode = "No authorization code received in callback.";


// 16 bytes of the system's secure random source as 32 hexadecimal digits.
Result<std::string> draw_state() {
  std::array<unsigned char, 16> bytes{};
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + have, bytes.size() - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::string("Cannot draw a sign-in state: ") + std::strerror(errno));
    have += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string state;
  for (unsigned char b : bytes) {
    state += kHex[b >> 4];
    state += kHex[b & 15];
  }
  return state;
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

using services::Match;
using services::Service;

// The services whose sign-in exchanges the code its own way.
constexpr services::NameRule kExchangeRules[] = {
    {Match::equals, "pcloud", Service::pcloud},
};

// The services whose sign-in page is asked for more, where the lower-cased name holds the rule's word.
constexpr services::NameRule kAuthorizationRules[] = {
    {Match::contains, "google", Service::google_drive},
    {Match::contains, "onedrive", Service::onedrive},
    {Match::contains, "dropbox", Service::dropbox},
};

// The OAuth facts of the service the rules pick, else none.
const services::OAuthFacts* picked_facts(std::span<const services::NameRule> rules, std::string_view name) {
  const auto service = services::pick(rules, name);
  if (!service) return nullptr;
  const auto& facts = services::operations(*service).account.oauth;
  return facts ? &*facts : nullptr;
}

struct Exchanged {
  nlohmann::json reply;
  std::string_view mark;  // put before the stored access token; empty for none
};

// Steps after the callback: the service's own code exchange (pCloud's for the name "pcloud"), else the
// row's.
Result<Exchanged> exchange_code(const std::string& lowered, const RedirectEndpoints& row, const std::string& client_id,
                                const std::optional<std::string>& secret, const Callback& callback) {
  const std::string code = callback.code.value_or("");
  if (const auto* facts = picked_facts(kExchangeRules, lowered); facts && facts->exchange_code) {
    auto exchanged = facts->exchange_code(client_id, secret.value_or(""), code, callback.region);
    if (!exchanged) return std::unexpected(exchanged.error());
    return Exchanged{std::move(exchanged->reply), exchanged->marked ? facts->region_mark : std::string_view()};
  }
  http::Headers fields{{"client_id", client_id},
                       {"grant_type", "authorization_code"},
                       {"code", code},
                       {"redirect_uri", std::string(kRedirectUri)}};
  if (secret) fields.emplace_back("client_secret", *secret);
  auto response = post_form(row.token_url, fields);
  if (!response) return fail(response.error().kind, "Token exchange request failed: " + response.error().text);
  if (!is_success(*response)) return fail("Token exchange failed: " + response->body);
  auto reply = requests::parse_reply(response->body);
  if (reply.is_discarded()) {
    return fail("Failed to parse token response: " + http::decode_error_text(row.token_url));
  }
  return Exchanged{std::move(reply), {}};
}

Result<StorageData> finish_sign_in(std::string_view provider, const std::string& lowered, const RedirectEndpoints& row,
                                   const std::string& client_id, const std::optional<std::string>& secret,
                                   const Callback& callback) {
  auto exchanged = exchange_code(lowered, row, client_id, secret, callback);
  if (!exchanged) return std::unexpected(exchanged.error());
  auto tokens = read_token_reply(exchanged->reply, kRedirectDefaultLifetime, now_unix_seconds());
  // The reply holds the tokens themselves: only its key names may reach the error text.
  if (!tokens) return fail("No access_token in response: " + reply_keys_text(exchanged->reply));
  tokens->access_token = std::string(exchanged->mark) + tokens->access_token;
  auto record = fetch_account_quota(provider, std::move(tokens->access_token), std::move(tokens->refresh_token),
                                    tokens->expires_at);
  if (!record) return record;
  return records::seal_record_credentials(std::move(*record));
}

}  // namespace

std::string authorization_address(std::string_view provider, const RedirectEndpoints& row,
                                  std::string_view client_id, std::string_view state) {
  const std::string lowered = records::unicode_lower(provider);
  std::string address = std::string(row.authorization_url) + "?client_id=" + http::url_encode(client_id) +
                        "&response_type=code&redirect_uri=" + http::url_encode(kRedirectUri);
  const services::OAuthFacts* facts = picked_facts(kAuthorizationRules, lowered);
  const std::string_view before = facts ? facts->extras_before_scope : std::string_view();
  const std::string_view after = facts ? facts->extras_after_scope : std::string_view();
  address += std::string(before) + "&scope=" + http::url_encode(row.scope) + std::string(after);
  return address + "&state=" + http::url_encode(state);
}

std::string success_page() {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
         "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Authorization Successful</title><style>"
         "html,body{height:100%;margin:0}body{display:flex;align-items:center;justify-content:center;"
         "background:#fff;font-family:sans-serif;color:#000}.box{border:2px solid #000;border-radius:8px;"
         "padding:32px 48px;text-align:center}.mark{font-size:56px}h2{text-transform:uppercase}"
         "</style></head><body><div class=\"box\"><div class=\"mark\">\u2705</div>"
         "<h2>Authorization Successful</h2><p><b>You can close this tab and return to the app.</b></p>"
         "</div></body></html>";
}

std::string failure_page(std::string_view message) {
  return "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\n\r\n"
         "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Authorization Failed</title></head>"
         "<body style=\"font-family:sans-serif;text-align:center;padding-top:48px\">"
         "<h2 style=\"color:#d32f2f\">Authorization Failed</h2><p>" +
         html_escape(message) + "</p><p>You can close this tab.</p></body></html>";
}

Result<StorageData> run_redirect_oauth_flow(std::string provider, const RedirectOptions& options) {
  const auto row = redirect_endpoints(provider);
  if (!row) return fail("Provider '" + provider + "' does not support redirect OAuth flow.");
  const auto client_id = lookup_client_config_value(row->client_id_key);
  if (!client_id) return fail(missing_client_id_text(row->client_id_key));
  const auto secret = lookup_client_config_value(derive_client_secret_key(row->client_id_key));
  const auto state = draw_state();
  if (!state) return std::unexpected(state.error());
  const std::string address = authorization_address(provider, *row, *client_id, *state);

  auto listener = LoopbackListener::bind(kRedirectPort);
  if (!listener) return std::unexpected(listener.error());

  Result<void> opened = options.open_browser ? options.open_browser(address)
                                             : fail("no browser opener in this build");
  if (!opened) logger::log_event(logger::catalog::kOpenBrowserFailed, "Failed to open browser: " + opened.error().text);

  auto connection = listener->wait_for_callback(std::chrono::steady_clock::now() + options.wait_limit,
                                                options.read_limit);
  listener->close();
  if (!connection) return std::unexpected(connection.error());

  const Callback callback = read_callback(request_target((*connection)->request()));
  if (callback.state != *state) {
    (*connection)->answer(failure_page(kStateMismatchPage));
    return fail(std::string(kStateMismatch));
  }
  if (callback.error) {
    (*connection)->answer(failure_page(*callback.error));
    return fail("OAuth error: " + *callback.error);
  }
  if (!callback.code) {
    (*connection)->close();
    return fail(std::string(kNoCode));
  }

  // The browser waits for its page until the outcome is known, so it never shows success for a sign-in
  // that then fails.
  const std::string lowered = records::unicode_lower(provider);
  auto record = finish_sign_in(provider, lowered, *row, *client_id, secret, callback);
  (*connection)->answer(record ? success_page() : failure_page(record.error().text));
  return record;
}

}  // namespace qd::auth
