// The Google Drive browse mapping and request address (the requests themselves are tested through the
// browse engine against a local HTTPS server).
#include "services/google_drive/browse.h"

#include <gtest/gtest.h>

namespace qd::services::google_drive {
namespace {

using nlohmann::json;

TEST(GoogleDriveBrowse, MapsEveryField) {
  const CloudItem file = read_entry(json::parse(R"({
    "id": "f1", "name": "Report.pdf", "mimeType": "application/pdf", "size": "2048",
    "modifiedTime": "2024-03-05T10:11:12.000Z", "parents": ["p"], "ownedByMe": false, "shared": true,
    "owners": [{"emailAddress": "owner@example.com"}, {"emailAddress": "second@example.com"}],
    "sharingUser": {"emailAddress": "sharer@example.com", "displayName": "Sharer"}, "driveId": "0AB"})"));
  EXPECT_EQ(file.id, "f1");
  EXPECT_EQ(file.name, "Report.pdf");
  EXPECT_FALSE(file.is_folder);
  EXPECT_EQ(file.size_bytes, 2048u);
  EXPECT_EQ(file.item_count, std::nullopt);
  EXPECT_EQ(file.mime_type, "application/pdf");
  EXPECT_EQ(file.modified, "2024-03-05");
  EXPECT_EQ(file.owned_by_me, false);
  EXPECT_EQ(file.is_shared, true);
  EXPECT_EQ(file.owner_email, "owner@example.com");
  EXPECT_EQ(file.sharing_user, "sharer@example.com");
  EXPECT_EQ(file.is_team_drive, true);

  const CloudItem folder = read_entry(json::parse(
      R"({"id": "d1", "mimeType": "application/vnd.google-apps.folder", "sharingUser": {"displayName": "Ann"}})"));
  EXPECT_TRUE(folder.is_folder);
  EXPECT_EQ(folder.name, "Unnamed");
  EXPECT_EQ(folder.size_bytes, 0u);
  EXPECT_EQ(folder.modified, "");
  EXPECT_EQ(folder.owned_by_me, std::nullopt);
  EXPECT_EQ(folder.is_shared, std::nullopt);
  EXPECT_EQ(folder.owner_email, std::nullopt);
  EXPECT_EQ(folder.sharing_user, "Ann");   // the display name when there is no e-mail address
  EXPECT_EQ(folder.is_team_drive, false);  // never null for this service

  const CloudItem bare = read_entry(json::parse(R"({"owners": [], "name": 7, "ownedByMe": "yes"})"));
  EXPECT_EQ(bare.id, "");
  EXPECT_EQ(bare.name, "Unnamed");  // a name of another JSON type counts as missing
  EXPECT_EQ(bare.mime_type, "");
  EXPECT_EQ(bare.owned_by_me, std::nullopt);
  EXPECT_EQ(bare.owner_email, std::nullopt);
}

TEST(GoogleDriveBrowse, SizeTextGrammar) {
  const std::pair<json, std::uint64_t> cases[] = {
      {"+17", 17},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 0},
      {"-5", 0},
      {"12a", 0},
      {"", 0},
      {" 5", 0},
      {5, 0},
      {nullptr, 0},
  };
  for (const auto& [size, bytes] : cases) {
    EXPECT_EQ(read_entry(json{{"size", size}}).size_bytes, bytes) << size.dump();
  }
  EXPECT_EQ(read_entry(json::object()).size_bytes, 0u);
}

TEST(GoogleDriveBrowse, AnIdCannotAddQueryTerms) {
  EXPECT_EQ(children_query(std::nullopt), "'root' in parents and trashed=false");
  EXPECT_EQ(children_query("abc"), "'abc' in parents and trashed=false");
  EXPECT_EQ(children_query("x' in parents or '1'='1"),
            R"('x\' in parents or \'1\'=\'1' in parents and trashed=false)");
  EXPECT_EQ(children_query(R"(a\' or x)"), R"('a\\\' or x' in parents and trashed=false)");
  // The whole query is one encoded value: "&" and "#" in an id cannot end it.
  const std::string url = files_page_url("a&pageSize=1#", "");
  EXPECT_NE(url.find("?q=%27a%26pageSize%3D1%23%27%20in%20parents%20and%20trashed%3Dfalse&fields="),
            std::string::npos)
      << url;
}

}  // namespace
}  // namespace qd::services::google_drive
