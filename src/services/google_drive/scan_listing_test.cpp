// The Google Drive scan listing's reading of one entry: its field mapping, Google's own documents and
// shortcuts, and the size text.
#include "services/google_drive/scan_listing.h"

#include <gtest/gtest.h>

namespace qd::services::google_drive {
namespace {

using nlohmann::json;

TEST(GoogleDriveScanEntry, MapsTheFieldsOfFilesAndFolders) {
  const ScanFile file = read_scan_entry(json::parse(R"({"id": "f1", "name": "Report.pdf",
      "mimeType": "application/pdf", "size": "2048", "md5Checksum": "9e107d9d372bb6826bd81d3542a419d6",
      "modifiedTime": "2024-03-05T10:11:12.000Z"})"),
                                        "My Drive/Docs");
  EXPECT_EQ(file, (ScanFile{"f1", "Report.pdf", "2024-03-05T10:11:12.000Z", "My Drive/Docs/Report.pdf",
                            "9e107d9d372bb6826bd81d3542a419d6", 2048, false}));

  const ScanFile folder = read_scan_entry(
      json::parse(R"({"id": "d1", "name": "Photos", "mimeType": "application/vnd.google-apps.folder"})"), "Root");
  EXPECT_EQ(folder, (ScanFile{"d1", "Photos", "", "Root/Photos", std::nullopt, 0, true}));

  // Keys of another type count as missing; an element that is not an object reads as one without keys.
  const ScanFile odd = read_scan_entry(json::parse(R"({"id": 7, "name": null, "md5Checksum": 5,
      "mimeType": ["application/vnd.google-apps.folder"], "modifiedTime": 1})"),
                                       "R");
  EXPECT_EQ(odd, (ScanFile{"", "Unnamed", "", "R/Unnamed", std::nullopt, 0, false}));
  EXPECT_EQ(read_scan_entry(json("text"), "R"), (ScanFile{"", "Unnamed", "", "R/Unnamed", std::nullopt, 0, false}));
}

// Google's own documents have no content of their own to compare: only they are marked so. A shortcut is
// no item of the scan at all.
TEST(GoogleDriveScanEntry, GoogleDocumentsAreMarkedWithoutContentAndShortcutsAreNotScanned) {
  const struct {
    const char* entry;
    bool without_content;
    bool scanned;
  } cases[] = {
      {R"({"mimeType": "application/vnd.google-apps.document"})", true, true},
      {R"({"mimeType": "application/vnd.google-apps.spreadsheet", "size": "1024"})", true, true},
      {R"({"mimeType": "application/vnd.google-apps.form", "md5Checksum": "abc"})", false, true},
      {R"({"mimeType": "application/vnd.google-apps.folder"})", false, true},
      {R"({"mimeType": "application/pdf"})", false, true},
      {R"({"mimeType": "text/application/vnd.google-apps.document"})", false, true},
      {R"({})", false, true},
      {R"({"mimeType": "application/vnd.google-apps.shortcut",
           "shortcutDetails": {"targetId": "f1", "targetMimeType": "application/pdf"}})", true, false},
  };
  for (const auto& c : cases) {
    const auto entry = json::parse(c.entry);
    EXPECT_EQ(read_scan_entry(entry, "R").without_content, c.without_content) << c.entry;
    EXPECT_EQ(is_scanned(entry), c.scanned) << c.entry;
  }
}

TEST(GoogleDriveScanEntry, SizeIsADecimalText) {
  const std::pair<json, std::uint64_t> cases[] = {
      {"123", 123}, {"+17", 17}, {"18446744073709551615", 18446744073709551615u}, {"18446744073709551616", 0},
      {"12a", 0},   {"+", 0},    {"-", 0},  {"-5", 0}, {" 5", 0}, {"", 0}, {123, 0}, {nullptr, 0},
  };
  for (const auto& [size, bytes] : cases) {
    EXPECT_EQ(read_scan_entry(json{{"size", size}}, "R").size, bytes) << size.dump();
  }
  EXPECT_EQ(read_scan_entry(json::object(), "R").size, 0u);
}

}  // namespace
}  // namespace qd::services::google_drive
