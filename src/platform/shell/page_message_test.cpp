// The checks of the page's messages: cut names and unreadable arguments are refused, never run.
#include <gtest/gtest.h>

#include "platform/shell/page_message.h"

namespace qd::shell {
namespace {

using namespace std::string_literals;
using Args = PageMessage::Args;

TEST(PageMessage, GivesTheNameAndArgumentTextOrTheRefusal) {
  struct Case {
    const char* what;
    PageMessage message;
    std::expected<CheckedCall, std::string> want;
  };
  auto call = [](std::string name, std::string args) -> std::expected<CheckedCall, std::string> {
    return CheckedCall{std::move(name), std::move(args)};
  };
  auto refused = [](std::string text) -> std::expected<CheckedCall, std::string> {
    return std::unexpected(std::move(text));
  };
  const std::string bad_json = "invalid args for command `get_logs`: the argument text is not valid JSON";
  const std::string not_object = "invalid args for command `get_logs`: the arguments are not a JSON object";
  const Case cases[] = {
      {"a call", {"get_logs", Args::text, "{}"}, call("get_logs", "{}")},
      {"arguments kept as sent",
       {"start_scan", Args::text, R"( {"a":[1,"\u0000"]} )"},
       call("start_scan", R"( {"a":[1,"\u0000"]} )")},
      {"no arguments mean none", {"get_logs", Args::missing, ""}, call("get_logs", "{}")},
      {"an empty name reaches the lookup", {"", Args::text, "{}"}, call("", "{}")},
      {"NUL inside the name",
       {"get_logs\0x"s, Args::text, "{}"},
       refused("Invalid command name: it contains a NUL character")},
      {"NUL at the end of the name",
       {"get_logs\0"s, Args::text, "{}"},
       refused("Invalid command name: it contains a NUL character")},
      {"NUL alone", {"\0"s, Args::missing, ""}, refused("Invalid command name: it contains a NUL character")},
      {"no name", {std::nullopt, Args::text, "{}"}, refused("Invalid command name: it is not a string")},
      {"not JSON", {"get_logs", Args::text, "{nope"}, refused(bad_json)},
      {"empty text", {"get_logs", Args::text, ""}, refused(bad_json)},
      {"JSON then more", {"get_logs", Args::text, "{} {}"}, refused(bad_json)},
      {"JSON then a NUL", {"get_logs", Args::text, "{}\0"s}, refused(bad_json)},
      {"JSON, a NUL, more", {"get_logs", Args::text, "{}\0{\"x\":1}"s}, refused(bad_json)},
      {"raw NUL in a string", {"get_logs", Args::text, "{\"a\":\"\0\"}"s}, refused(bad_json)},
      {"an array", {"get_logs", Args::text, "[]"}, refused(not_object)},
      {"a number", {"get_logs", Args::text, " 5"}, refused(not_object)},
      {"null", {"get_logs", Args::text, "null"}, refused(not_object)},
      {"not a string",
       {"get_logs", Args::other, ""},
       refused("invalid args for command `get_logs`: the arguments are not a JSON text")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = check_page_message(c.message);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? got->name : got.error());
    if (got) {
      EXPECT_EQ(got->name, c.want->name);
      EXPECT_EQ(got->args, c.want->args);
    } else {
      EXPECT_EQ(got.error(), c.want.error());
    }
  }
}

}  // namespace
}  // namespace qd::shell
