// The one reader of a selected text, which the folder walk and the MEGA scan each read in their own way.
#include <gtest/gtest.h>

#include "scanner/selection.h"

namespace qd::scanner {
namespace {

TEST(SelectedText, ReadsJsonItemsAndOlderTexts) {
  struct Case {
    std::string text;
    bool is_json;
    std::optional<std::string> id;
    std::string name;
    std::optional<bool> is_folder;
    std::uint64_t size_bytes;
  };
  const Case cases[] = {
      {R"({"id":"h1","name":"a.txt","is_folder":false,"size_bytes":7})", true, "h1", "a.txt", false, 7},
      {R"({"id":"h2","is_folder":true})", true, "h2", "", true, 0},
      {R"({"id":"h3","is_folder":"no","size_bytes":-1})", true, "h3", "", std::nullopt, 0},
      {R"({"id":5,"name":7})", true, std::nullopt, "", std::nullopt, 0},  // neither a string
      {R"({"name":"n"})", true, std::nullopt, "n", std::nullopt, 0},
      {"[1]", true, std::nullopt, "", std::nullopt, 0},  // JSON, not an object
      {"12", true, std::nullopt, "", std::nullopt, 0},
      {"abc::Photos::2020", false, "abc", "Photos::2020", std::nullopt, 0},  // the first "::"
      {"::x", false, "", "x", std::nullopt, 0},
      {"no separator", false, std::nullopt, "", std::nullopt, 0},
      {"  ", false, std::nullopt, "", std::nullopt, 0},
      {"", false, std::nullopt, "", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const SelectedText read = read_selected_text(c.text);
    EXPECT_EQ(read.is_json, c.is_json);
    EXPECT_EQ(read.id, c.id);
    EXPECT_EQ(read.name, c.name);
    EXPECT_EQ(read.is_folder, c.is_folder);
    EXPECT_EQ(read.size_bytes, c.size_bytes);
  }
  EXPECT_EQ(read_selected_text(R"({"id":"f","modified":"2024-01-02"})").modified, "2024-01-02");
  EXPECT_EQ(read_selected_text(R"({"id":"f","modified":3})").modified, "");
}

}  // namespace
}  // namespace qd::scanner
