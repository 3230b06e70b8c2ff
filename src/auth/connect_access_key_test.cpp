#include "auth/connect_access_key.h"

#include <gtest/gtest.h>

#include "records/credentials.h"
#include "services/capabilities.h"
#include "platform/protect/sealing_sandbox.h"
#include "records/text_utils.h"
#include "logger/activity_log.h"
#include "test_support.h"

namespace qd::auth {
namespace {

using test_support::contains_no_secret;

// A check that records what it was given and answers as told: the credential back, or Nextcloud's with
// the server URL the service would trim.
struct FakeCheck {
  std::string called;  // which service's check ran, "" for none
  std::string credential;
  std::optional<Error> error;
  std::string nextcloud_credential = "alice:::app-pass:::https://cloud.example";

  KeyCheck check() {
    return [this](services::Service service, std::string_view given) -> Result<std::string> {
      called = std::string(services::capabilities(service).folder);
      credential = std::string(given);
      if (error) return std::unexpected(*error);
      return service == services::Service::nextcloud ? nextcloud_credential : std::string(given);
    };
  }
};

class ConnectAccessKey : public protect::testing::SealingSandbox {
 protected:
  Result<StorageData> connect(std::string provider, std::string id, std::string secret, std::string region) {
    return connect_access_key_with(fake_.check(), std::move(provider), std::move(id), std::move(secret),
                                   std::move(region));
  }
  // The record with its credentials opened again.
  StorageData opened(const StorageData& sealed) {
    auto plain = records::open_record_credentials(sealed);
    EXPECT_TRUE(plain);
    return plain ? *plain : StorageData{};
  }

  FakeCheck fake_;
};

TEST(AccessKeyNames, ThePagesNamesReachTheirServices) {
  const std::pair<std::string_view, std::optional<services::Service>> cases[] = {
      {"Amazon S3", services::Service::s3},
      {"S3", services::Service::s3},
      {"Backblaze B2", services::Service::s3},
      {"DigitalOcean Spaces", services::Service::s3},
      {"my b2 store", services::Service::s3},
      {"Nextcloud", services::Service::nextcloud},
      {"Azure Blob Storage", services::Service::azure_blob},
      {"Azure", services::Service::azure_blob},
      {"Google Cloud Storage", services::Service::gcs},
      {"GCS", services::Service::gcs},
      {"Google Cloud", services::Service::gcs},
      {"FTP", services::Service::ftp},
      {"SFTP", services::Service::sftp},
      {"Box", std::nullopt},
      {"Google Drive", std::nullopt},
      {"Mega", std::nullopt},
      {"Nextcloud Hub", std::nullopt},
  };
  for (const auto& [name, service] : cases) {
    EXPECT_EQ(access_key_service(records::normalise_provider_name(name)), service) << name;
  }
}

TEST_F(ConnectAccessKey, EachServiceBuildsItsRecord) {
  struct Case {
    std::string provider, id, secret, region;
    std::string check;
    std::string checked;  // the credential the check was handed
    std::string email, user_id, figures, token;
  } cases[] = {
      {"Amazon S3", "AKIAIOSFODNN7EXAMPLE", "s3-secret", "eu-west-1", "s3",
       "AKIAIOSFODNN7EXAMPLE:::s3-secret:::eu-west-1", "AKIAIO...@amazons3", "AKIAIOSFODNN7EXAMPLE", "N/A",
       "AKIAIOSFODNN7EXAMPLE:::s3-secret:::eu-west-1"},
      {"Backblaze B2", "K005", "b2:::secret", "s3.us-west-004.backblazeb2.com", "s3",
       "K005:::b2:::secret:::s3.us-west-004.backblazeb2.com", "K005@backblazeb2", "K005", "N/A",
       "K005:::b2:::secret:::s3.us-west-004.backblazeb2.com"},
      {"Nextcloud", "alice", "app-pass", "https://cloud.example//", "nextcloud",
       "alice:::app-pass:::https://cloud.example//", "alice@nextcloud", "alice", "0 B",
       "alice:::app-pass:::https://cloud.example"},
      {"Azure Blob Storage", "acct", "a2V5", "", "azure_blob", "key:::acct:::a2V5", "azure_user@azureblobstorage",
       "azure_user", "N/A", "key:::acct:::a2V5"},
      {"Azure Blob Storage", "DefaultEndpointsProtocol=https;AccountName=cs;AccountKey=Y3M=", "", "", "azure_blob",
       "key:::cs:::Y3M=", "azure_user@azureblobstorage", "azure_user", "N/A", "key:::cs:::Y3M="},
      {"Google Cloud Storage", "{\"type\": \"service_account\"}", "", "", "gcs",
       "json:::{\"type\": \"service_account\"}", "service_account@gcs", "gcs_user", "N/A",
       "json:::{\"type\": \"service_account\"}"},
      {"FTP", "bob", "ftp-pass", " ftp://files.example:2121 ", "ftp", "bob:::ftp-pass::: ftp://files.example:2121 ",
       "bob@ftp", "bob", "N/A", "bob:::ftp-pass::: ftp://files.example:2121 "},
      {"SFTP", "carol", "sftp:::pass", "host.example", "sftp", "carol:::sftp:::pass:::host.example",
       "carol@sftp", "carol", "N/A", "carol:::sftp:::pass:::host.example"},
  };
  for (const auto& c : cases) {
    auto record = connect(c.provider, c.id, c.secret, c.region);
    ASSERT_TRUE(record) << c.provider << ": " << record.error().text;
    EXPECT_EQ(fake_.called, c.check) << c.provider;
    EXPECT_EQ(fake_.credential, c.checked) << c.provider;
    EXPECT_EQ(record->email, c.email) << c.provider;
    EXPECT_EQ(record->user_id, c.user_id) << c.provider;
    EXPECT_EQ(record->used, c.figures);
    EXPECT_EQ(record->available, c.figures);
    EXPECT_EQ(record->total, c.figures);
    EXPECT_EQ(record->used_percent, 0u);
    EXPECT_EQ(record->refresh_token, std::nullopt);
    EXPECT_EQ(record->expires_at, std::nullopt);
    EXPECT_EQ(record->last_sync.size(), 11u);
    EXPECT_TRUE(record->access_token.starts_with(records::kSealedPrefix)) << c.provider;
    EXPECT_TRUE(contains_no_secret(record->access_token, {c.secret, c.id}));
    EXPECT_EQ(opened(*record).access_token, c.token) << c.provider;
  }
}

TEST_F(ConnectAccessKey, RefusalsComeBeforeAnyCheck) {
  struct Case {
    std::string provider, id, text;
  } cases[] = {
      {"Box", "some-id", "Provider 'Box' is not supported."},
      {"Google Drive", "some-id", "Provider 'Google Drive' is not supported."},
      {"Azure Blob Storage", "DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=",
       "Invalid Azure connection string"},
      {"Azure Blob Storage", "DefaultEndpointsProtocol=https;AccountKey=a2V5", "Invalid Azure connection string"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (std::string provider : {"Amazon S3", "Nextcloud", "Azure Blob Storage", "Google Cloud Storage", "FTP", "SFTP",
                               "Box"}) {
    all.push_back({provider, " \t\u00A0", "Access Key ID cannot be empty."});  // only white space
  }
  for (const auto& c : all) {
    auto record = connect(c.provider, c.id, "secret", "host");
    ASSERT_FALSE(record) << c.provider;
    EXPECT_EQ(record.error().text, c.text);
    EXPECT_EQ(fake_.called, "") << c.provider;
  }
}

TEST_F(ConnectAccessKey, TheChecksErrorIsTheAnswerAndNoSecretIsLogged) {
  fake_.error = Error{ErrorKind::permanent, "Invalid response: [530] Login authentication failed", {}};
  const std::string secret = "never-in-a-log-7";
  const std::size_t logged_before = logger::get_logs().size();
  ::testing::internal::CaptureStderr();
  auto record = connect("FTP", "bob", secret, "ftp.example:21");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().text, "Invalid response: [530] Login authentication failed");
  const auto logs = logger::get_logs();
  ASSERT_EQ(logs.size(), logged_before + 1);  // one entry, on failure as on success
  EXPECT_EQ(logs.back().level, "INFO");
  EXPECT_EQ(logs.back().component, "Auth");
  EXPECT_EQ(logs.back().action, "Connecting S3/AWS");
  EXPECT_EQ(logs.back().details, "Connecting Access Key for FTP");
  EXPECT_TRUE(contains_no_secret(err, {secret}));
}

}  // namespace
}  // namespace qd::auth
