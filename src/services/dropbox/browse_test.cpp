// The Dropbox browse mapping and request body (the requests themselves are tested through the browse
// engine against a local HTTPS server).
#include "services/dropbox/browse.h"

#include <gtest/gtest.h>

namespace qd::services::dropbox {
namespace {

using nlohmann::json;

TEST(DropboxBrowse, MapsFoldersAndFiles) {
  const CloudItem folder = read_entry(json::parse(
      R"({".tag": "folder", "name": "Work", "path_lower": "/work", "path_display": "/Work", "id": "id:1"})"));
  EXPECT_TRUE(folder.is_folder);
  EXPECT_EQ(folder.id, "/work");
  EXPECT_EQ(folder.mime_type, "folder");
  EXPECT_EQ(folder.modified, "");
  EXPECT_EQ(folder.item_count, std::nullopt);
  EXPECT_EQ(folder.sharing_user, std::nullopt);

  const CloudItem file =
      read_entry(json::parse(R"({".tag": "file", "name": "a b.txt", "path_lower": "/work/a b.txt",
      "size": 77, "server_modified": "2022-02-03T04:05:06Z"})"));
  EXPECT_FALSE(file.is_folder);
  EXPECT_EQ(file.size_bytes, 77u);
  EXPECT_EQ(file.mime_type, "file");
  EXPECT_EQ(file.modified, "2022-02-03");

  const CloudItem bare = read_entry(json::parse(R"({"size": -4})"));
  EXPECT_FALSE(bare.is_folder);  // no tag counts as "file"
  EXPECT_EQ(bare.mime_type, "file");
  EXPECT_EQ(bare.id, "");
  EXPECT_EQ(bare.name, "Unnamed");
  EXPECT_EQ(bare.size_bytes, 0u);
  EXPECT_EQ(read_entry(json::parse(R"({".tag": "deleted"})")).mime_type, "deleted");
}

TEST(DropboxBrowse, TheFolderTravelsAsAJsonText) {
  EXPECT_EQ(list_folder_body(std::nullopt),
            R"({"path":"","recursive":false,"include_media_info":false,"include_deleted":false,)"
            R"("include_has_explicit_shared_members":false})");
  EXPECT_EQ(json::parse(list_folder_body(R"(/a", "recursive": true, "x": ")"))["path"],
            R"(/a", "recursive": true, "x": ")");
  EXPECT_EQ(json::parse(list_folder_body(R"(/a", "recursive": true, "x": ")"))["recursive"], false);
}

}  // namespace
}  // namespace qd::services::dropbox
