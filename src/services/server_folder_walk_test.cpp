/*
 * Exercises the folder-walk guards: splitting and normalising paths, the depth and repeat rules of
 * path_refusal, link_refusal's comparison of server names, and the WARN entry that
 * log_folder_skipped writes.
 */
#include "services/server_folder_walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logger/activity_log.h"

namespace qd::services {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every level has a distinct name ("/d0/d1/..."), so only the depth rule can refuse such a path.
std::string deep_path(std::size_t levels) {
  std::string path;
  for (std::size_t i = 0; i < levels; ++i) path += "/d" + std::to_string(i);
  return path;
}

TEST(FolderWalk, PathPieces) {
  EXPECT_THAT(path_components("//a/./b/"), ElementsAre("a", "b"));
  EXPECT_THAT(path_components("./x"), ElementsAre("x"));
  EXPECT_TRUE(path_components("/").empty());
  EXPECT_EQ(normalise_path("/a//b/"), "/a/b");
  EXPECT_EQ(normalise_path("//"), "/");
  EXPECT_EQ(normalise_path("/"), "/");

  // "//a/b/" keeps its doubled leading slash in the parent, and a bare "b" has no parent at all.
  const std::pair<const char*, std::optional<std::pair<std::string, std::string>>> splits[] = {
      {"/a/b", std::pair{"/a", "b"}},
      {"//b", std::pair{"/", "b"}},
      {"/b", std::pair{"/", "b"}},
      {"./b", std::pair{".", "b"}},
      {"//a/b/", std::pair{"//a", "b"}},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"b", std::nullopt},
  };
  for (const auto& [path, expected] : splits) {
    auto got = split_parent(path);
    ASSERT_EQ(got.has_value(), expected.has_value()) << path;
    if (got) {
      EXPECT_EQ(got->parent, expected->first) << path;
      EXPECT_EQ(got->name, expected->second) << path;
    }
  }
}

TEST(FolderWalk, PathsThatAreNotListed) {
  // "/x/b/link/c/b/link" passes because its last three names, b, link, c, do not match the three
  // before them, and in "/a/b/a/c/a/b" the repeats are not back to back at the end.
  const std::pair<std::string, bool> cases[] = {
      {"/photos/2021", false},        {"/music/music", false},  // an ordinary tree
      {"/music/music/music", true},   {"./a/loop/loop/loop", true},  {"/t/a/b/up/b/up", true},
      {"/x/b/link/c/b/link/c", true}, {"/x/b/link/c/b/link", false}, {"/a/b/a/c/a/b", false},
      {deep_path(256), false},        {deep_path(257), true},
  };
  for (const auto& [path, refused] : cases) {
    EXPECT_EQ(path_refusal(path).has_value(), refused) << path;
  }
  EXPECT_THAT(*path_refusal(deep_path(257)), HasSubstr("deeper than 256 folders"));
  EXPECT_THAT(*path_refusal("/t/a/b/up/b/up"), HasSubstr("folder loop"));
}

TEST(FolderWalk, LinksAreToldByTheServersOwnNames) {
  // Each of these three server names equals the parent plus the name once normalised, so no
  // refusal is given.
  EXPECT_EQ(link_refusal("/t/a/b", "up", "/t/a/b/up"), std::nullopt);
  EXPECT_EQ(link_refusal("/", "docs", "/docs/"), std::nullopt);
  EXPECT_EQ(link_refusal("/home/u", "a b", "/home/u/a b"), std::nullopt);
  auto link = link_refusal("/t/a/b", "up", "/t/a");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(*link, "it is reached through a link (the server names it /t/a)");
  // Names that are not "/" paths cannot be compared: no verdict.
  EXPECT_EQ(link_refusal("C:\\data", "x", "D:\\other"), std::nullopt);
  EXPECT_EQ(link_refusal("/data", "x", "x"), std::nullopt);
}

TEST(FolderWalk, SkippedFoldersAreLoggedAsWarnings) {
  // The activity log is shared by the whole test run, so the test counts the entries before
  // logging and checks only the one it adds.
  const std::size_t before = logger::get_logs().size();
  log_folder_skipped("Root/a/up", "it is reached through a link (the server names it /a)");
  const auto entries = logger::get_logs();
  ASSERT_EQ(entries.size(), before + 1);
  EXPECT_EQ(entries.back().level, "WARN");
  EXPECT_EQ(entries.back().component, "Scanner");
  EXPECT_EQ(entries.back().action, "Folder Skipped");
  EXPECT_EQ(entries.back().details, "Root/a/up: it is reached through a link (the server names it /a)");
}

}  // namespace
}  // namespace qd::services
