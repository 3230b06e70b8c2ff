// The OneDrive scan listing's reading of one entry (its field mapping and hash precedence) and its first
// page's address.
#include "services/onedrive/scan_listing.h"

#include <gtest/gtest.h>

namespace qd::services::onedrive {
namespace {

using nlohmann::json;

TEST(OneDriveScanEntry, MapsTheFieldsAndPrefersQuickXorHash) {
  const ScanFile file = read_scan_entry(json::parse(R"({"id": "F1", "name": "a.txt", "size": 3,
      "lastModifiedDateTime": "2023-12-31T23:59:59Z",
      "file": {"hashes": {"quickXorHash": "qx==", "sha1Hash": "A94A8FE5"}}})"),
                                        "OneDrive/Docs");
  EXPECT_EQ(file, (ScanFile{"F1", "a.txt", "2023-12-31T23:59:59Z", "OneDrive/Docs/a.txt", "qx==", 3, false}));

  const ScanFile folder = read_scan_entry(
      json::parse(R"({"id": "D1", "name": "Photos", "size": 4096, "folder": {"childCount": 2},
                     "file": {"hashes": {"sha1Hash": "ignored"}}})"),
      "Root");
  EXPECT_EQ(folder, (ScanFile{"D1", "Photos", "", "Root/Photos", std::nullopt, 4096, true}));

  const std::pair<json, std::optional<std::string>> hashes[] = {
      {json::parse(R"({"file": {"hashes": {"sha1Hash": "A94A8FE5"}}})"), "A94A8FE5"},
      {json::parse(R"({"file": {"hashes": {"quickXorHash": 5, "sha1Hash": "A94A8FE5"}}})"), "A94A8FE5"},
      {json::parse(R"({"file": {"hashes": {"crc32Hash": "1234"}}})"), std::nullopt},
      {json::parse(R"({"file": {"hashes": "qx"}})"), std::nullopt},
      {json::parse(R"({"file": {}})"), std::nullopt},
      {json::parse(R"({"hashes": {"quickXorHash": "qx"}})"), std::nullopt},
      {json::parse(R"({"folder": true, "file": {"hashes": {"quickXorHash": "qx"}}})"), "qx"},  // not a folder
  };
  for (const auto& [entry, hash] : hashes) EXPECT_EQ(read_scan_entry(entry, "R").hash, hash) << entry.dump();

  const std::pair<const char*, std::uint64_t> sizes[] = {
      {"3", 3}, {"1.5", 0}, {"-3", 0}, {"\"3\"", 0}, {"null", 0},
      {"18446744073709551615", 18446744073709551615u}, {"18446744073709551616", 0}};
  for (const auto& [size, bytes] : sizes) {
    EXPECT_EQ(read_scan_entry(json::parse(std::string(R"({"size": )") + size + "}"), "R").size, bytes) << size;
  }
  EXPECT_EQ(read_scan_entry(json(5), "R"), (ScanFile{"", "Unnamed", "", "R/Unnamed", std::nullopt, 0, false}));
}

TEST(OneDriveScanEntry, TheFirstPageNamesTheFolderAsOnePathSegment) {
  EXPECT_EQ(scan_first_page_url("01ABC!12"),
            "https://graph.microsoft.com/v1.0/me/drive/items/01ABC%2112/children"
            "?$select=id,name,size,folder,file,package,lastModifiedDateTime");
  EXPECT_EQ(scan_first_page_url("../root/children?$top=1#"),
            "https://graph.microsoft.com/v1.0/me/drive/items/..%2Froot%2Fchildren%3F%24top%3D1%23/children"
            "?$select=id,name,size,folder,file,package,lastModifiedDateTime");
  EXPECT_FALSE(scan_first_page_url(".."));
}

}  // namespace
}  // namespace qd::services::onedrive
