#pragma once
// The checks of one message from the page's bridge before it becomes a call: what the script values held,
// read whole (a JS string may hold NUL characters), and the command name and argument text they give, or
// the error text the call is answered with. No GTK here.
#include <expected>
#include <optional>
#include <string>

namespace qd::shell {

struct PageMessage {
  std::optional<std::string> name;  // nothing: missing or not a string
  enum class Args { missing, text, other } args = Args::missing;
  std::string args_text;  // when args is text
};

struct CheckedCall {
  std::string name;
  std::string args;  // a JSON object's text
};

// A missing argument text means no arguments ("{}"). A name that is not a string or holds a NUL character,
// and an argument text that is not a string, not JSON or not a JSON object are refused: a cut or emptied
// call must never run as another one.
std::expected<CheckedCall, std::string> check_page_message(PageMessage message);

}  // namespace qd::shell
