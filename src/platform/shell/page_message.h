#pragma once
// The checks of one message from the page's bridge before it becomes a call: what the script values held,
// read whole, and the command name and argument text they give, or the error text the call is answered
// with. No GTK here.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qd::shell {

// The script's strings as JSON string literals, the way the engine writes them: every character kept, a
// NUL or a lone surrogate as its \u escape. Read straight to UTF-8 instead, a string stops at its first
// lone surrogate, and what is left before it could name another command.
struct PageMessage {
  std::optional<std::string> name_json;  // nothing: missing or not a string
  enum class Args { missing, text, other } args = Args::missing;
  std::string args_json;  // when args is text
};

struct CheckedCall {
  std::string name;
  std::string args;  // a JSON object's text
};

// A missing argument text means no arguments ("{}"). A name that is not a string, is not valid Unicode (a
// lone surrogate) or holds a NUL character, and an argument text that is not a string, not valid Unicode,
// not JSON or not a JSON object are refused: a cut or emptied call must never run as another one.
std::expected<CheckedCall, std::string> check_page_message(PageMessage message);

// An error text as the page can receive it: the web view takes it as a C string of UTF-8, so a NUL would
// cut it short and an ill-formed sequence would not arrive as sent. Each of them becomes U+FFFD; the rest
// of the text comes whole.
std::string page_error_text(std::string_view text);

}  // namespace qd::shell
