#pragma once
// The shell's browser opener for the back end (the browser sign-in).
#include <expected>
#include <string>

namespace qd::shell {

// From any thread but the main one: opens `url` in the default browser through the main loop and waits up
// to 30 s for the outcome, or the desktop's reason it could not.
std::expected<void, std::string> open_url_in_browser(const std::string& url);

}  // namespace qd::shell
