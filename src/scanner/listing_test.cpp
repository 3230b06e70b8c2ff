#include "scanner/listing.h"

#include <gtest/gtest.h>

namespace qd::scanner {
namespace {

TEST(ScanListingDispatch, ServicesWithoutAListingFailWithATextInsteadOfAnEmptyFolder) {
  const std::pair<const char*, const char*> cases[] = {
      // Google Cloud Storage is asked before Google Drive, so its key never reaches the Drive API.
      {"google cloud storage", "Google Cloud Storage scanning will be enabled in the next update."},
      {"gcs", "Google Cloud Storage scanning will be enabled in the next update."},
      {"box", "Scanning not supported for provider: box"},
      {"ftps", "Scanning not supported for provider: ftps"},
  };
  for (const auto& [key, text] : cases) {
    auto result = list_folder_for_scan("user:::pass:::host", key, "/", "Root");
    ASSERT_FALSE(result) << key;
    EXPECT_EQ(result.error().text, text) << key;
  }
}

TEST(ScanListingDispatch, PackedCredentialsThatDoNotSplitFail) {
  const std::pair<const char*, const char*> cases[] = {
      {"nextcloud", "Invalid Nextcloud credentials"},
      {"sftp", "Invalid SFTP credentials"},
      {"ftp", "Invalid FTP credentials"},
      {"amazon s3", "Invalid S3 credentials"},
      {"backblaze b2", "Invalid S3 credentials"},
      {"digitalocean spaces", "Invalid S3 credentials"},
      {"azure blob storage", "Invalid Azure credentials"},
  };
  for (const auto& [key, text] : cases) {
    for (const char* token : {"", "user", "user:::host"}) {
      auto result = list_folder_for_scan(token, key, "/", "Root");
      ASSERT_FALSE(result) << key;
      EXPECT_EQ(result.error().text, text) << key << " " << token;
    }
  }
  // A credential that splits reaches the server named by its host text and port.
  for (const char* key : {"sftp", "ftp"}) {
    auto result = list_folder_for_scan("u:::p:::127.0.0.1:1", key, "/", "R");
    ASSERT_FALSE(result) << key;
    EXPECT_FALSE(result.error().text.starts_with("Invalid")) << result.error().text;
  }
}

TEST(ScanListingDispatch, OnlyAzureListsTheWholeAccount) {
  for (const char* key : {"azure blob storage", "azureblob", "azure"}) {
    EXPECT_TRUE(lists_whole_account(pick_scan_listing(key))) << key;
  }
  for (const char* key : {"nextcloud", "amazon s3", "google drive", "gcs", "ftp", "sftp", "box", "azure s3"}) {
    EXPECT_FALSE(lists_whole_account(pick_scan_listing(key))) << key;
  }
}

}  // namespace
}  // namespace qd::scanner
