#pragma once
// The browser sign-in of Google Drive, OneDrive, Dropbox, Box and pCloud (body of start_redirect_oauth_flow):
// an OAuth 2.0 authorization-code sign-in through the system browser and the loopback listener on
// 127.0.0.1:14322, then the code exchange and the account figures.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/client_config.h"
#include "records/records.h"
#include "platform/runtime/error.h"

namespace qd::auth {

inline constexpr std::string_view kRedirectUri = "http://127.0.0.1:14322";

// Opens an address in the system's default browser.
using BrowserOpener = std::function<Result<void>(const std::string& url)>;

struct RedirectOptions {
  BrowserOpener open_browser;  // unset: logged as a browser that cannot be opened
  std::chrono::milliseconds wait_limit = std::chrono::minutes(5);  // from the opener's return
  // How long an accepted connection may take to send its request head.
  std::chrono::milliseconds read_limit = std::chrono::seconds(5);
};

// The sign-in address: the row's endpoint with client_id, response_type=code, redirect_uri and scope, every
// value percent-encoded; "&access_type=offline&prompt=consent" when the lower-cased name holds "google",
// "&response_mode=query" before the scope when it holds "onedrive", "&token_access_type=offline" after it
// when it holds "dropbox"; then state.
std::string authorization_address(std::string_view provider, const RedirectEndpoints& row,
                                  std::string_view client_id, std::string_view state);

// Blocking for up to the wait limit plus the token and account requests; run it as a task. Returns the
// account's record with sealed tokens. Fails with "Provider '{}' does not support redirect OAuth flow.",
// "MISSING_CLIENT_ID:{setting}", "Cannot bind to port 14322: {}", "OAuth redirect timed out (5 minutes).
// Please try again.", the failure of the callback (a foreign state, "OAuth error: {}", "No authorization
// code received in callback."), of the code exchange or of the account figures. The browser's page is
// written once the outcome is known, so it shows failure whenever the sign-in fails after the callback.
Result<StorageData> run_redirect_oauth_flow(std::string provider, const RedirectOptions& options);

// The two pages written to the browser, as raw HTTP responses.
std::string success_page();
// `message` is written as text (HTML special characters escaped).
std::string failure_page(std::string_view message);

}  // namespace qd::auth
