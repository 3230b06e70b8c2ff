/*
 * Tests for sealing, opening and packing credentials, run in the SealingSandbox fixture. Each
 * sealed text must open back to its plain text, must not contain the secret, and must not be
 * sealed a second time. Records change only in their two token fields. A key from another data
 * home, or a changed byte, must fail with the single kCannotOpenText. The packed-text table checks
 * splitting and then packs the parts again.
 */
#include "records/credentials.h"

#include <gtest/gtest.h>

#include "platform/protect/sealing_sandbox.h"
#include "platform/http/http.h"
#include "platform/protect/protect.h"
#include "test_support.h"

namespace qd::records {
namespace {

using test_support::contains_no_secret;

using Credentials = protect::testing::SealingSandbox;

TEST_F(Credentials, SealedTextsOpenToThePlainTextAndNeverShowIt) {
  // The inputs are a three-part packed text, a two-part one and a non-ASCII text, so the UTF-8
  // check in opening passes on valid multi-byte input.
  for (std::string plain : {"AKIAEXAMPLE:::s3cr3t:::us-east-1", "EU:::pcloud-token", "caf\u00E9 \u00FCber"}) {
    auto sealed = records::seal_credential_text(plain);
    ASSERT_TRUE(sealed) << sealed.error().text;
    EXPECT_TRUE(sealed->starts_with("sealed-credential:"));
    // Offset 18 is the length of "sealed-credential:", so only the payload is decoded.
    EXPECT_TRUE(http::base64_decode(sealed->substr(18)).has_value());  // standard base64, padded
    EXPECT_TRUE(contains_no_secret(*sealed, {plain, "pcloud-token", "s3cr3t"}));
    EXPECT_EQ(records::open_credential_text(*sealed), plain);
    auto again = records::seal_credential_text(plain);
    ASSERT_TRUE(again);
    // Two seals of the same plain text are required to differ, yet both must open to it.
    EXPECT_NE(*again, *sealed);  // sealing twice may differ; both open
    EXPECT_EQ(records::open_credential_text(*again), plain);
    // Passing a sealed text back into seal_credential_text must return it unchanged.
    EXPECT_EQ(records::seal_credential_text(*sealed), *sealed);  // never sealed a second time
  }
}

// An empty token stays empty, an absent refresh token stays absent, and an unprefixed legacy token
// opens as itself.
TEST_F(Credentials, EmptyAndLegacyPlainTextsPassUnchanged) {
  EXPECT_EQ(records::seal_credential_text(""), "");
  EXPECT_EQ(records::open_credential_text(""), "");
  EXPECT_EQ(records::open_credential_text("ya29.plain-legacy-token"), "ya29.plain-legacy-token");
  StorageData record;
  record.email = "a@b";
  record.access_token = "";
  auto sealed = records::seal_record_credentials(record);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->access_token, "");
  EXPECT_EQ(sealed->refresh_token, std::nullopt);
  // Comparing whole records shows that sealing an empty record changes no field.
  EXPECT_EQ(*sealed, record);
}

TEST_F(Credentials, RecordsSealAndOpenBothTokensOnly) {
  StorageData record;
  record.email = "someone@example.com";
  record.user_id = "u1";
  record.used = "1.0 GB";
  record.last_sync = "01:02:03 PM";
  record.access_token = "access-secret";
  record.refresh_token = "refresh-secret";
  record.expires_at = 1700000000;
  auto sealed = records::seal_record_credentials(record);
  ASSERT_TRUE(sealed) << sealed.error().text;
  EXPECT_TRUE(sealed->access_token.starts_with("sealed-credential:"));
  EXPECT_TRUE(sealed->refresh_token->starts_with("sealed-credential:"));
  // The tokens are copied back from the original so that the comparison checks every other field.
  StorageData others = *sealed;
  others.access_token = record.access_token;
  others.refresh_token = record.refresh_token;
  EXPECT_EQ(others, record);  // nothing else changed
  EXPECT_EQ(records::open_record_credentials(*sealed), record);

  StorageData legacy = record;  // a record stored before sealing existed
  // A record that was never sealed opens unchanged, because neither token has the prefix.
  EXPECT_EQ(records::open_record_credentials(legacy), record);
}

TEST_F(Credentials, ARecordOfAnotherKeyOrDamagedSaysToConnectAgain) {
  auto sealed = records::seal_credential_text("ftp-user:::ftp-pass:::host");
  ASSERT_TRUE(sealed);
  test_support::TempDir other_user;
  // The data home is switched and a fresh key file is created there, so the text sealed earlier
  // belongs to another key.
  use_data_home(other_user);
  ASSERT_TRUE(protect::load_or_create_key_file(protect::app_data_folder() / "seal.key"));
  std::string tampered = *sealed;
  // Position 30 lies inside the base64 payload, after the 18-character prefix. Swapping A and B
  // keeps the base64 valid, so this failure must come from the protected data.
  tampered[30] = tampered[30] == 'A' ? 'B' : 'A';
  // The cases cover a foreign key, bad base64, an empty payload and altered data, and all must
  // give the same text.
  for (std::string text : {*sealed, std::string("sealed-credential:not base64!"), std::string("sealed-credential:"),
                           tampered}) {
    auto opened = records::open_credential_text(text);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text, records::kCannotOpenText);
  }
  StorageData record;
  record.access_token = "plain";
  // A plain access token with a foreign refresh token shows that one failing token fails the whole
  // record.
  record.refresh_token = *sealed;
  auto opened = records::open_record_credentials(record);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, records::kCannotOpenText);
}

// Each case is split, and each successful split is packed again and must equal the input, so
// splitting and packing are inverses.
TEST(PackedCredentials, ReadersKeepSeparatorsInsideTheSecret) {
  struct Case {
    std::string_view token;
    std::optional<records::PackedCredential> want;
  } cases[] = {
      {"user:::pass:::https://cloud.example", records::PackedCredential{"user", "pass", "https://cloud.example"}},
      {"AKIA:::se:::cr:::et:::eu-west-1", records::PackedCredential{"AKIA", "se:::cr:::et", "eu-west-1"}},
      {"u:::pass:::::host:21", records::PackedCredential{"u", "pass::", "host:21"}},
      {"key:::account:::base64key==", records::PackedCredential{"key", "account", "base64key=="}},
      {"u::::::h", records::PackedCredential{"u", "", "h"}},
      {"only:::two", std::nullopt},
      {"a::::b", std::nullopt},  // overlapping colons make one separator
      {"no separator", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = records::read_packed_credential(c.token);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.token;
    if (!got) continue;
    EXPECT_EQ(got->first, c.want->first) << c.token;
    EXPECT_EQ(got->middle, c.want->middle) << c.token;
    EXPECT_EQ(got->last, c.want->last) << c.token;
    // The round trip holds because pack_credential escapes nothing and the reader keeps inner
    // separators in the middle part.
    EXPECT_EQ(records::pack_credential(got->first, got->middle, got->last), c.token);
  }
}

}  // namespace
}  // namespace qd::records
