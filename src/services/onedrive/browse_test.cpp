// The OneDrive browse mapping and request address (the requests themselves are tested through the
// browse engine against a local HTTPS server).
#include "services/onedrive/browse.h"

#include <gtest/gtest.h>

namespace qd::services::onedrive {
namespace {

using nlohmann::json;

TEST(OneDriveBrowse, MapsFoldersAndFiles) {
  const CloudItem folder = read_entry(json::parse(R"({"id": "D1", "name": "Photos", "size": 4096,
      "folder": {"childCount": 12}, "lastModifiedDateTime": "2023-12-31T23:59:59Z"})"));
  EXPECT_TRUE(folder.is_folder);
  EXPECT_EQ(folder.id, "D1");
  EXPECT_EQ(folder.size_bytes, 4096u);  // a folder keeps its size in bytes
  EXPECT_EQ(folder.item_count, 12u);
  EXPECT_EQ(folder.mime_type, "folder");
  EXPECT_EQ(folder.modified, "2023-12-31");
  EXPECT_EQ(folder.owned_by_me, std::nullopt);
  EXPECT_EQ(folder.is_team_drive, std::nullopt);

  const CloudItem file = read_entry(json::parse(R"({"id": "F1", "name": "a.txt", "size": 3,
      "file": {"mimeType": "text/plain"}})"));
  EXPECT_FALSE(file.is_folder);
  EXPECT_EQ(file.item_count, std::nullopt);
  EXPECT_EQ(file.mime_type, "text/plain");

  const CloudItem odd = read_entry(json::parse(R"({"folder": {"childCount": -1}, "size": 1.5})"));
  EXPECT_TRUE(odd.is_folder);
  EXPECT_EQ(odd.item_count, std::nullopt);
  EXPECT_EQ(odd.size_bytes, 0u);
  EXPECT_EQ(odd.name, "Unnamed");
  EXPECT_EQ(read_entry(json::parse(R"({"folder": true, "file": {}})")).is_folder, false);  // not an object
  EXPECT_EQ(read_entry(json::parse(R"({"file": {}})")).mime_type, "file");
  EXPECT_EQ(read_entry(json::parse(R"({"folder": {"childCount": 4294967296}})")).item_count, std::nullopt);
}

TEST(OneDriveBrowse, AnIdIsOnePathSegment) {
  EXPECT_EQ(
      children_url(std::nullopt),
      "https://graph.microsoft.com/v1.0/me/drive/root/children?$top=200&$select=id,name,size,folder,file,"
      "lastModifiedDateTime");
  EXPECT_EQ(
      children_url("01ABC!12"),
      "https://graph.microsoft.com/v1.0/me/drive/items/01ABC%2112/children?$top=200&$select=id,name,size,"
      "folder,file,lastModifiedDateTime");
  EXPECT_EQ(
      children_url("../../root?x=#"),
      "https://graph.microsoft.com/v1.0/me/drive/items/..%2F..%2Froot%3Fx%3D%23/children?$top=200&$select=id,"
      "name,size,folder,file,lastModifiedDateTime");
  for (const char* dots : {".", ".."}) {
    auto url = children_url(dots);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().text, std::string("Invalid OneDrive folder id: ") + dots);
  }
}

}  // namespace
}  // namespace qd::services::onedrive
