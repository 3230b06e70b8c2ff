// The checks of the page's messages: cut names and unreadable arguments are refused, never run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/shell/page_message.h"

namespace qd::shell {
namespace {

using namespace std::string_literals;
using Args = PageMessage::Args;

// A string as the engine writes it; the cases with lone surrogates spell their literals out.
std::string js(const std::string& text) {
  return nlohmann::json(text).dump();
}

// The refusal, or a note of the call that ran instead.
std::string refusal(const std::expected<CheckedCall, std::string>& got) {
  return got ? "accepted as `" + got->name + "`" : got.error();
}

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
      {"a call", {js("get_logs"), Args::text, js("{}")}, call("get_logs", "{}")},
      {"arguments kept as sent",
       {js("start_scan"), Args::text, js(R"( {"a":[1,"\u0000"]} )")},
       call("start_scan", R"( {"a":[1,"\u0000"]} )")},
      {"no arguments mean none", {js("get_logs"), Args::missing, ""}, call("get_logs", "{}")},
      {"an empty name reaches the lookup", {js(""), Args::text, js("{}")}, call("", "{}")},
      {"NUL inside the name",
       {js("get_logs\0x"s), Args::text, js("{}")},
       refused("Invalid command name: it contains a NUL character")},
      {"NUL at the end of the name",
       {js("get_logs\0"s), Args::text, js("{}")},
       refused("Invalid command name: it contains a NUL character")},
      {"NUL alone",
       {js("\0"s), Args::missing, ""},
       refused("Invalid command name: it contains a NUL character")},
      {"no name", {std::nullopt, Args::text, js("{}")}, refused("Invalid command name: it is not a string")},
      {"not JSON", {js("get_logs"), Args::text, js("{nope")}, refused(bad_json)},
      {"empty text", {js("get_logs"), Args::text, js("")}, refused(bad_json)},
      {"JSON then more", {js("get_logs"), Args::text, js("{} {}")}, refused(bad_json)},
      {"JSON then a NUL", {js("get_logs"), Args::text, js("{}\0"s)}, refused(bad_json)},
      {"JSON, a NUL, more", {js("get_logs"), Args::text, js("{}\0{\"x\":1}"s)}, refused(bad_json)},
      {"raw NUL in a string", {js("get_logs"), Args::text, js("{\"a\":\"\0\"}"s)}, refused(bad_json)},
      {"an array", {js("get_logs"), Args::text, js("[]")}, refused(not_object)},
      {"a number", {js("get_logs"), Args::text, js(" 5")}, refused(not_object)},
      {"null", {js("get_logs"), Args::text, js("null")}, refused(not_object)},
      {"not a string",
       {js("get_logs"), Args::other, ""},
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

// What is left before a lone surrogate is often a real command: the name is read whole or refused.
TEST(PageMessage, RefusesANameThatIsNotValidUnicodeAndKeepsOneThatIs) {
  const std::string not_unicode = "Invalid command name: it is not valid Unicode text";
  const std::string nul = "Invalid command name: it contains a NUL character";
  struct Case {
    const char* what;
    std::string name_json;
    std::expected<std::string, std::string> want;  // the name, or the refusal
  };
  const Case cases[] = {
      {"lone high surrogate inside", R"("get_logs\ud800xyz")", std::unexpected(not_unicode)},
      {"lone high surrogate at the end", R"("get_logs\ud800")", std::unexpected(not_unicode)},
      {"lone low surrogate inside", R"("plugin:store|load\udc00zz")", std::unexpected(not_unicode)},
      {"lone low surrogate at the end", R"("plugin:store|load\udc00")", std::unexpected(not_unicode)},
      {"lone surrogate first", R"("\ud800get_logs")", std::unexpected(not_unicode)},
      {"pair in the wrong order", R"("get_logs\udc00\ud800")", std::unexpected(not_unicode)},
      {"high surrogate, then a character", R"("get_logs\ud800a")", std::unexpected(not_unicode)},
      {"surrogate and NUL", R"("get_logs\u0000\ud800")", std::unexpected(not_unicode)},
      {"ill-formed UTF-8", "\"get_logs\xFF\"", std::unexpected(not_unicode)},
      {"UTF-8 of a surrogate", "\"get_logs\xED\xA0\x80\"", std::unexpected(not_unicode)},
      {"NUL escaped", R"("get_logs\u0000xyz")", std::unexpected(nul)},
      {"pair escaped", R"("get_logs\ud83d\ude00")", "get_logs\xF0\x9F\x98\x80"},
      {"pair as written", "\"get_logs\xF0\x9F\x98\x80\"", "get_logs\xF0\x9F\x98\x80"},
      {"two pairs", R"("\ud83d\ude00\udbff\udfff")", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"other characters", "\"caf\xC3\xA9 \\\"x\\\"\"", "caf\xC3\xA9 \"x\""},
      {"not a string literal", "5", std::unexpected("Invalid command name: it is not a string")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (Args args : {Args::text, Args::missing, Args::other}) {
      auto got = check_page_message({c.name_json, args, js("{}")});
      if (!c.want) {
        EXPECT_EQ(refusal(got), c.want.error());
      } else if (args == Args::other) {
        // The refusal of the arguments quotes the name, which is valid UTF-8 here.
        EXPECT_EQ(refusal(got),
                  "invalid args for command `" + *c.want + "`: the arguments are not a JSON text");
      } else {
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->name, *c.want);
        EXPECT_EQ(got->args, "{}");
      }
    }
  }
}

TEST(PageMessage, RefusesArgumentTextThatIsNotValidUnicode) {
  const std::string refused =
      "invalid args for command `get_logs`: the argument text is not valid Unicode text";
  // Without the check, the text before the surrogate is a complete object.
  for (const char* args_json :
       {R"("{}\ud800")", R"("{\"a\":1}\udc00{\"b\":2}")", R"("\ud800{}")", "\"{}\xFF\""}) {
    SCOPED_TRACE(args_json);
    EXPECT_EQ(refusal(check_page_message({js("get_logs"), Args::text, args_json})), refused);
  }
  // A surrogate escaped inside the JSON text reaches the JSON check, which needs pairs as well.
  EXPECT_EQ(refusal(check_page_message({js("get_logs"), Args::text, js(R"({"a":"\ud800"})")})),
            "invalid args for command `get_logs`: the argument text is not valid JSON");
  auto paired = check_page_message({js("get_logs"), Args::text, R"("{\"a\":\"\ud83d\ude00\"}")"});
  ASSERT_TRUE(paired.has_value()) << paired.error();
  EXPECT_EQ(paired->args, "{\"a\":\"\xF0\x9F\x98\x80\"}");
}

TEST(PageMessage, ErrorTextsArriveWholeAsValidUtf8) {
  const std::string mark = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"Command x not found", "Command x not found"},
      {"", ""},
      {"The store file \"a\0b\" is not allowed"s, "The store file \"a" + mark + "b\" is not allowed"},
      {"\0\0"s, mark + mark},
      {"ends in a NUL\0"s, "ends in a NUL" + mark},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"bad \xFF byte", "bad " + mark + " byte"},
      {"cut \xC3", "cut " + mark},
      {"\xED\xA0\x80 surrogate", mark + mark + mark + " surrogate"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(page_error_text(text), want);
  }
}

}  // namespace
}  // namespace qd::shell
