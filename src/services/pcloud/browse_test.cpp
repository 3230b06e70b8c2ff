// The pCloud browse mapping and request address (the requests themselves are tested through the browse
// engine against a local HTTPS server).
#include "services/pcloud/browse.h"

#include <gtest/gtest.h>

namespace qd::services::pcloud {
namespace {

using nlohmann::json;

TEST(PcloudBrowse, MapsFoldersAndFiles) {
  const CloudItem folder = read_entry(json::parse(R"({"isfolder": true, "folderid": 42, "fileid": 7,
      "name": "Docs", "modified": "Thu, 05 Jan 2024 10:00:00 +0000"})"));
  EXPECT_TRUE(folder.is_folder);
  EXPECT_EQ(folder.id, "42");
  EXPECT_EQ(folder.mime_type, "folder");
  EXPECT_EQ(folder.modified, "Thu, 05 Jan 2024 10:00:00 +0000");  // the engine shows it as a date

  const CloudItem file = read_entry(json::parse(R"({"isfolder": false, "fileid": 18446744073709551615,
      "name": "a.jpg", "size": 1024, "contenttype": "image/jpeg"})"));
  EXPECT_FALSE(file.is_folder);
  EXPECT_EQ(file.id, "18446744073709551615");
  EXPECT_EQ(file.size_bytes, 1024u);
  EXPECT_EQ(file.mime_type, "image/jpeg");
  EXPECT_EQ(file.modified, "");

  const CloudItem odd = read_entry(json::parse(R"({"isfolder": 1, "fileid": "9", "size": 2.5})"));
  EXPECT_FALSE(odd.is_folder);  // only the JSON value true makes a folder
  EXPECT_EQ(odd.id, "0");
  EXPECT_EQ(odd.name, "Unnamed");
  EXPECT_EQ(odd.mime_type, "file");
  EXPECT_EQ(odd.size_bytes, 0u);
}

TEST(PcloudBrowse, RootRegionAndDecimalFolderIds) {
  for (const std::optional<std::string>& root :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"/"},
        std::optional<std::string>{" / "}, std::optional<std::string>{"\t/\n"}}) {
    EXPECT_EQ(listfolder_url("tok", root), "https://api.pcloud.com/listfolder?folderid=0");
  }
  EXPECT_EQ(listfolder_url("tok", "123"), "https://api.pcloud.com/listfolder?folderid=123");
  EXPECT_EQ(listfolder_url("EU:::tok", "123"), "https://eapi.pcloud.com/listfolder?folderid=123");
  for (const char* bad : {"12&recursive=1", " 12", "-1", "1.5", "0x10", "12#"}) {
    auto url = listfolder_url("tok", bad);
    ASSERT_FALSE(url) << bad;
    EXPECT_EQ(url.error().text, std::string("Invalid pCloud folder id: ") + bad);
  }
}

}  // namespace
}  // namespace qd::services::pcloud
