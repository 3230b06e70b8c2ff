#include "platform/shell/page_message.h"

#include <nlohmann/json.hpp>

#include "platform/runtime/utf8.h"

namespace qd::shell {
namespace {

enum class Decoded { ok, not_string, not_unicode };

// The text of a JSON string literal in UTF-8. The parser refuses a lone surrogate escape and an
// ill-formed UTF-8 sequence, so what it gives is the script's string, whole and valid.
Decoded decode_string(std::string_view literal, std::string& out) {
  auto value = nlohmann::json::parse(literal, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Decoded::not_unicode;
  if (!value.is_string()) return Decoded::not_string;
  out = std::move(value.get_ref<std::string&>());
  return Decoded::ok;
}

}  // namespace

std::expected<CheckedCall, std::string> check_page_message(PageMessage message) {
  const auto invalid_name = [](std::string_view why) {
    return std::unexpected("Invalid command name: " + std::string(why));
  };
  std::string name;
  switch (message.name_json ? decode_string(*message.name_json, name) : Decoded::not_string) {
    case Decoded::not_string:
      return invalid_name("it is not a string");
    case Decoded::not_unicode:
      return invalid_name("it is not valid Unicode text");
    case Decoded::ok:
      break;
  }
  if (name.find('\0') != std::string::npos) return invalid_name("it contains a NUL character");
  // The name is valid UTF-8 from here on, so a refusal may quote it.
  auto refuse = [&](std::string_view why) {
    return std::unexpected("invalid args for command `" + name + "`: " + std::string(why));
  };
  std::string args;
  switch (message.args) {
    case PageMessage::Args::missing:
      return CheckedCall{std::move(name), "{}"};
    case PageMessage::Args::other:
      return refuse("the arguments are not a JSON text");
    case PageMessage::Args::text:
      if (decode_string(message.args_json, args) != Decoded::ok)
        return refuse("the argument text is not valid Unicode text");
      break;
  }
  // A raw NUL is never part of a JSON text, yet the parser reads one outside a string as the end of the
  // input. accept() validates without building the value; the command parses the text once, later.
  if (args.find('\0') != std::string::npos || !nlohmann::json::accept(args))
    return refuse("the argument text is not valid JSON");
  auto first = args.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || args[first] != '{') return refuse("the arguments are not a JSON object");
  return CheckedCall{std::move(name), std::move(args)};
}

std::string page_error_text(std::string_view text) {
  std::string out = utf8::repair(text);
  for (std::size_t at = out.find('\0'); at != std::string::npos; at = out.find('\0', at))
    out.replace(at, 1, "\xEF\xBF\xBD");
  return out;
}

}  // namespace qd::shell
