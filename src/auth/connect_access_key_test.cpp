#include "auth/connect_access_key.h"

#include <gtest/gtest.h>

#include "records/credentials.h"
#include "platform/protect/sealing_sandbox.h"
#include "records/text_utils.h"
#include "logger/activity_log.h"
#include "test_support.h"

namespace qd::auth {
namespace {

using test_support::contains_no_secret;

// Checks that record what they were given and answer as told.
struct FakeChecks {
  std::string called;  // which check ran, "" for none
  std::vector<std::string> args;
  std::optional<Error> error;
  std::string nextcloud_url = "https://cloud.example";

  ConnectionChecks checks() {
    ConnectionChecks c;
    auto answer = [this](std::string name, std::vector<std::string> a) -> Result<void> {
      called = std::move(name);
      args = std::move(a);
      if (error) return std::unexpected(*error);
      return {};
    };
    c.s3 = [answer](std::string_view id, std::string_view secret, std::string_view region) {
      return answer("s3", {std::string(id), std::string(secret), std::string(region)});
    };
    c.nextcloud = [this, answer](std::string_view user, std::string_view pass, std::string_view url) -> Result<std::string> {
      if (auto r = answer("nextcloud", {std::string(user), std::string(pass), std::string(url)}); !r) {
        return std::unexpected(r.error());
      }
      return nextcloud_url;
    };
    c.azure_blob = [answer](std::string_view account, std::string_view key) {
      return answer("azure", {std::string(account), std::string(key)});
    };
    c.gcs = [answer](std::string_view json) { return answer("gcs", {std::string(json)}); };
    c.ftp = [answer](std::string_view host, std::uint16_t port, std::string_view user, std::string_view pass) {
      return answer("ftp", {std::string(host), std::to_string(port), std::string(user), std::string(pass)});
    };
    c.sftp = [answer](std::string_view host, std::uint16_t port, std::string_view user, std::string_view pass) {
      return answer("sftp", {std::string(host), std::to_string(port), std::string(user), std::string(pass)});
    };
    return c;
  }
};

class ConnectAccessKey : public protect::testing::SealingSandbox {
 protected:
  Result<StorageData> connect(std::string provider, std::string id, std::string secret, std::string region) {
    return connect_access_key_with(fake_.checks(), std::move(provider), std::move(id), std::move(secret),
                                   std::move(region));
  }
  // The record with its credentials opened again.
  StorageData opened(const StorageData& sealed) {
    auto plain = records::open_record_credentials(sealed);
    EXPECT_TRUE(plain);
    return plain ? *plain : StorageData{};
  }

  FakeChecks fake_;
};

TEST(AccessKeyNames, ThePagesNamesReachTheirServices) {
  const std::pair<std::string_view, AccessKeyService> cases[] = {
      {"Amazon S3", AccessKeyService::s3},
      {"S3", AccessKeyService::s3},
      {"Backblaze B2", AccessKeyService::s3},
      {"DigitalOcean Spaces", AccessKeyService::s3},
      {"my b2 store", AccessKeyService::s3},
      {"Nextcloud", AccessKeyService::nextcloud},
      {"Azure Blob Storage", AccessKeyService::azure_blob},
      {"Azure", AccessKeyService::azure_blob},
      {"Google Cloud Storage", AccessKeyService::gcs},
      {"GCS", AccessKeyService::gcs},
      {"Google Cloud", AccessKeyService::gcs},
      {"FTP", AccessKeyService::ftp},
      {"SFTP", AccessKeyService::sftp},
      {"Box", AccessKeyService::unsupported},
      {"Google Drive", AccessKeyService::unsupported},
      {"Mega", AccessKeyService::unsupported},
      {"Nextcloud Hub", AccessKeyService::unsupported},
  };
  for (const auto& [name, service] : cases) {
    EXPECT_EQ(access_key_service(records::normalise_provider_name(name)), service) << name;
  }
}

TEST(AccessKeyNames, AzureConnectionStrings) {
  auto good = parse_azure_connection_string(
      "DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=a2V5==;EndpointSuffix=core.windows.net");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->name, "acct");
  EXPECT_EQ(good->key, "a2V5==");
  auto later_wins = parse_azure_connection_string("DefaultEndpointsProtocol=https;AccountName=a;AccountName=b;AccountKey=k");
  ASSERT_TRUE(later_wins);
  EXPECT_EQ(later_wins->name, "b");
  EXPECT_FALSE(parse_azure_connection_string("DefaultEndpointsProtocol=https;AccountName=acct;AccountKey="));
  EXPECT_FALSE(parse_azure_connection_string("DefaultEndpointsProtocol=https;AccountKey=k"));
  EXPECT_FALSE(parse_azure_connection_string("DefaultEndpointsProtocol=https; AccountName=a;AccountKey=k"));
}

TEST(AccessKeyNames, MaskedKeyIds) {
  EXPECT_EQ(masked_key_id("AKIAIOSFODNN7EXAMPLE", "amazons3"), "AKIAIO...@amazons3");
  EXPECT_EQ(masked_key_id("AKIAI", "amazons3"), "AKIAI@amazons3");
  EXPECT_EQ(masked_key_id("AKIAIO", "amazons3"), "AKIAIO...@amazons3");
  EXPECT_EQ(masked_key_id("abcde\u00E9", "s3"), "abcde...@s3");  // never cut inside a character
}

TEST_F(ConnectAccessKey, EachServiceBuildsItsRecord) {
  struct Case {
    std::string provider, id, secret, region;
    std::string check;
    std::vector<std::string> check_args;
    std::string email, user_id, figures, token;
  } cases[] = {
      {"Amazon S3", "AKIAIOSFODNN7EXAMPLE", "s3-secret", "eu-west-1", "s3",
       {"AKIAIOSFODNN7EXAMPLE", "s3-secret", "eu-west-1"}, "AKIAIO...@amazons3", "AKIAIOSFODNN7EXAMPLE", "N/A",
       "AKIAIOSFODNN7EXAMPLE:::s3-secret:::eu-west-1"},
      {"Backblaze B2", "K005", "b2:::secret", "s3.us-west-004.backblazeb2.com", "s3",
       {"K005", "b2:::secret", "s3.us-west-004.backblazeb2.com"}, "K005@backblazeb2", "K005", "N/A",
       "K005:::b2:::secret:::s3.us-west-004.backblazeb2.com"},
      {"Nextcloud", "alice", "app-pass", "https://cloud.example//", "nextcloud",
       {"alice", "app-pass", "https://cloud.example//"}, "alice@nextcloud", "alice", "0 B",
       "alice:::app-pass:::https://cloud.example"},
      {"Azure Blob Storage", "acct", "a2V5", "", "azure", {"acct", "a2V5"}, "azure_user@azureblobstorage",
       "azure_user", "N/A", "key:::acct:::a2V5"},
      {"Azure Blob Storage", "DefaultEndpointsProtocol=https;AccountName=cs;AccountKey=Y3M=", "", "", "azure",
       {"cs", "Y3M="}, "azure_user@azureblobstorage", "azure_user", "N/A", "key:::cs:::Y3M="},
      {"Google Cloud Storage", "{\"type\": \"service_account\"}", "", "", "gcs", {"{\"type\": \"service_account\"}"},
       "service_account@gcs", "gcs_user", "N/A", "json:::{\"type\": \"service_account\"}"},
      {"FTP", "bob", "ftp-pass", " ftp://files.example:2121 ", "ftp", {"files.example", "2121", "bob", "ftp-pass"},
       "bob@ftp", "bob", "N/A", "bob:::ftp-pass::: ftp://files.example:2121 "},
      {"SFTP", "carol", "sftp:::pass", "host.example", "sftp", {"host.example", "22", "carol", "sftp:::pass"},
       "carol@sftp", "carol", "N/A", "carol:::sftp:::pass:::host.example"},
  };
  for (const auto& c : cases) {
    auto record = connect(c.provider, c.id, c.secret, c.region);
    ASSERT_TRUE(record) << c.provider << ": " << record.error().text;
    EXPECT_EQ(fake_.called, c.check) << c.provider;
    EXPECT_EQ(fake_.args, c.check_args) << c.provider;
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
