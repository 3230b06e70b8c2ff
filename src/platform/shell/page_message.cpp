#include "platform/shell/page_message.h"

#include <nlohmann/json.hpp>

namespace qd::shell {

std::expected<CheckedCall, std::string> check_page_message(PageMessage message) {
  if (!message.name) return std::unexpected(std::string("Invalid command name: it is not a string"));
  if (message.name->find('\0') != std::string::npos)
    return std::unexpected(std::string("Invalid command name: it contains a NUL character"));
  const std::string& name = *message.name;
  auto refuse = [&](std::string_view why) {
    return std::unexpected("invalid args for command `" + name + "`: " + std::string(why));
  };
  switch (message.args) {
    case PageMessage::Args::missing:
      return CheckedCall{std::move(*message.name), "{}"};
    case PageMessage::Args::other:
      return refuse("the arguments are not a JSON text");
    case PageMessage::Args::text:
      break;
  }
  // A raw NUL is never part of a JSON text, yet the parser reads one outside a string as the end of the
  // input. accept() validates without building the value; the command parses the text once, later.
  if (message.args_text.find('\0') != std::string::npos || !nlohmann::json::accept(message.args_text))
    return refuse("the argument text is not valid JSON");
  auto first = message.args_text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || message.args_text[first] != '{')
    return refuse("the arguments are not a JSON object");
  return CheckedCall{std::move(*message.name), std::move(message.args_text)};
}

}  // namespace qd::shell
