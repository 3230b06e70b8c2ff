// The per-item dispatch: which service request each provider name reaches, with which parts of the item
// id and the credential, and what is refused before any request.
#include "scanner/delete_cloud_item.h"
#include "scanner/delete_items.h"
#include "services/table.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace qd::scanner {
namespace {

// The product's deletion with the item deletions of every service that offers them replaced by ones that
// record "{folder}({item id}|{access token})" and succeed; one its row holds back (Google Cloud Storage's
// refusal) stays.
struct RecordingDeleters {
  std::vector<std::string> calls;

  DeleteSteps deleters() {
    DeleteSteps d = default_delete_steps();
    for (const auto& row : services::service_table()) {
      if (!row.caps.delete_items || !row.remove.item) continue;
      d.role(row.caps.service).item = [this, name = std::string(row.caps.folder)](
                                          std::string_view token, std::string_view id,
                                          const services::DeletePass&) -> Result<void> {
        calls.push_back(name + "(" + std::string(id) + "|" + std::string(token) + ")");
        return {};
      };
    }
    return d;
  }
};

// One item on the service its lower-cased provider name picks, as a deletion run sends it.
Result<void> delete_named(const DeleteSteps& deleters, std::string_view provider_key,
                          std::string_view item_id, std::string_view access_token) {
  const services::ItemDeletion none{};
  const auto service = deletion_service(provider_key);
  return delete_cloud_item(service ? deleters.role(*service).item : none, deleters.pass, provider_key,
                           item_id, access_token);
}

struct Case {
  std::string provider_key;
  std::string item_id;
  std::string token;
  std::string call;  // the recorded call, or empty when refused
  std::string text;  // the refusal
};

TEST(DeleteCloudItem, EachNameReachesItsServiceWithTheRightParts) {
  const std::vector<Case> cases{
      {"google drive", "1abc", "tok", "google_drive(1abc|tok)", ""},
      {"onedrive", "01AB!12", "tok", "onedrive(01AB!12|tok)", ""},
      {"dropbox", "/a/b.txt", "tok", "dropbox(/a/b.txt|tok)", ""},
      {"pcloud", "42", "EU:::tok", "pcloud(42|EU:::tok)", ""},
      // The item id and the credential go to the service as they are; it reads them itself.
      {"amazon s3", "bucket:::dir/a:::b.txt", "id:::secret:::eu-west-1",
       "s3(bucket:::dir/a:::b.txt|id:::secret:::eu-west-1)", ""},
      {"backblaze b2", "b:::k", "i:::s:::r", "s3(b:::k|i:::s:::r)", ""},
      {"digitalocean spaces", "b:::k", "i:::s:::r", "s3(b:::k|i:::s:::r)", ""},
      {"azure blob storage", "photos|||2024/trip/a.jpg",
       "key:::acct:::k==", "azure_blob(photos|||2024/trip/a.jpg|key:::acct:::k==)", ""},
      {"sftp", "./a.txt", "user:::pass:::sftp://host:2222", "sftp(./a.txt|user:::pass:::sftp://host:2222)",
       ""},
      {"ftp", "//a.txt", "user:::p:::w:::host", "ftp(//a.txt|user:::p:::w:::host)", ""},
      {"google cloud storage", "b/o", "json:::{}", "",
       "Google Cloud Storage deletion will be enabled in the next update."},
      {"gcs", "b/o", "json:::{}", "", "Google Cloud Storage deletion will be enabled in the next update."},
      {"box", "123", "tok", "", "Deletion not supported for provider: box"},
      {"ftps", "/a", "u:::p:::h", "", "Deletion not supported for provider: ftps"},
      {"mega", "h", "e::p", "", "Deletion not supported for provider: mega"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider_key + " " + c.item_id);
    RecordingDeleters recorder;
    auto result = delete_named(recorder.deleters(), c.provider_key, c.item_id, c.token);
    if (c.call.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text, c.text);
      EXPECT_TRUE(recorder.calls.empty());
    } else {
      EXPECT_TRUE(result);
      EXPECT_EQ(recorder.calls, std::vector<std::string>{c.call});
    }
  }
}

TEST(DeleteCloudItem, MalformedIdsAndCredentialsAreRefusedBeforeAnyRequest) {
  const std::vector<Case> cases{
      {"google drive", "", "tok", "", "Cannot delete an item without an id"},
      {"amazon s3", "", "i:::s:::r", "", "Cannot delete an item without an id"},
      {"ftp", "", "u:::p:::h", "", "Cannot delete an item without an id"},
      // The credential is read before the item, so an item with both faults reports the credential.
      {"amazon s3", "no-separator", "i:::s", "", "Invalid S3 credentials for deletion"},
      {"azure blob storage", "photos/a.jpg", "key:::a:::k", "", "Invalid Azure item ID"},
      {"azure blob storage", "c|||a|||b", "key:::a:::k", "", "Invalid Azure item ID"},
      {"azure blob storage", "|||blob", "key:::a:::k", "", "Invalid Azure item ID"},
      {"azure blob storage", "container|||", "key:::a:::k", "", "Invalid Azure item ID"},
      {"ftp", "/a.txt", "user:::host", "", "Invalid FTP credentials"},
      {"sftp", "/a.txt", "user-only", "", "Invalid SFTP credentials"},
  };
  // The services' own deletions, which refuse these before any request: a request's failure, or a
  // service's own refusal of the id, would give another text.
  const auto deleters = default_delete_steps();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider_key + " [" + c.item_id + "] [" + c.token + "]");
    auto result = delete_named(deleters, c.provider_key, c.item_id, c.token);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.text);
  }
}

TEST(DeleteCloudItem, FileServersAndAzureReachTheirServiceWithTheItemChecked) {
  const auto deleters = default_delete_steps();
  const std::vector<std::array<std::string, 4>> cases{
      // provider, id, credential, the text expected to begin the failure
      {"ftp", "a\r\nDELE b", "u:::p:::127.0.0.1:1", "Invalid FTP item ID"},
      {"sftp", std::string("a\0b", 3), "u:::p:::127.0.0.1:1", "Invalid SFTP item ID"},
      {"azure blob storage", "c|||b", "key:::only", "Invalid Azure credentials"},
      {"amazon s3", "bucket-only", "k:::s:::http://127.0.0.1:1", "Invalid S3 item format for deletion"},
  };
  for (const auto& [key, id, token, text] : cases) {
    SCOPED_TRACE(key);
    auto result = delete_named(deleters, key, id, token);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with(text)) << result.error().text;
  }
}

}  // namespace
}  // namespace qd::scanner
