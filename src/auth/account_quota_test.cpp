// The account figures of every OAuth service against the HTTPS fake, under the services' real host names.
#include "auth/account_quota.h"

#include <gtest/gtest.h>

#include "oauth_fake.h"
#include "logger/activity_log.h"

namespace qd::auth {
namespace {

using nlohmann::json;
using testing::OnOAuthFake;

class AccountQuota : public OnOAuthFake {
 protected:
  std::string token(std::string_view service, std::string_view region = "us") {
    return fake().issue(service, region)["access_token"].get<std::string>();
  }
  static Result<StorageData> quota(std::string_view provider, const std::string& access_token) {
    return fetch_account_quota(provider, access_token, std::nullopt, std::nullopt);
  }
};

struct Figures {
  std::string email, user_id, used, available, total;
  std::uint32_t percent;
};

void expect_figures(const Result<StorageData>& record, const Figures& f, const std::string& label = "") {
  ASSERT_TRUE(record) << label << ": " << record.error().text;
  EXPECT_EQ(record->email, f.email) << label;
  EXPECT_EQ(record->user_id, f.user_id) << label;
  EXPECT_EQ(record->used, f.used) << label;
  EXPECT_EQ(record->available, f.available) << label;
  EXPECT_EQ(record->total, f.total) << label;
  EXPECT_EQ(record->used_percent, f.percent) << label;
  EXPECT_FALSE(record->last_sync.empty()) << label;
}

TEST_F(AccountQuota, EveryServiceShowsTheAccountsOwnFigures) {
  const struct {
    std::string_view provider, service;
    Figures figures;
  } cases[] = {
      {"Google Drive", "google", {"drive.user@example.com", "04711235813", "1.5 GB", "13.5 GB", "15.0 GB", 10}},
      {"OneDrive", "onedrive", {"one.user@example.com", "a1b2c3d4e5f60718", "2.5 GB", "2.5 GB", "5.0 GB", 50}},
      {"Dropbox", "dropbox", {"drop.user@example.com", "dbid:AAC4Xo0Qq7lZ", "300.0 MB", "1.7 GB", "2.0 GB", 15}},
      {"Box", "box", {"box.user@example.com", "11446498", "1.0 GB", "9.0 GB", "10.0 GB", 10}},
      {"pCloud", "pcloud", {"cloud.user@example.com", "18230547", "2.0 GB", "8.0 GB", "10.0 GB", 20}},
  };
  for (const auto& c : cases) {
    const std::string access = token(c.service);
    auto record = fetch_account_quota(c.provider, access, "refresh-1", 1'800'000'000u);
    expect_figures(record, c.figures, std::string(c.provider));
    if (!record) continue;
    EXPECT_EQ(record->access_token, access);
    EXPECT_EQ(record->refresh_token, "refresh-1");
    EXPECT_EQ(record->expires_at, 1'800'000'000u);
  }
  // Each request carries the token as a bearer; Dropbox's calls go without a body or content type.
  for (const auto& r : fake().requests()) {
    EXPECT_TRUE(r["headers"]["authorization"].get<std::string>().starts_with("Bearer ")) << r.dump();
    if (r["host"] == "api.dropboxapi.com") {
      EXPECT_TRUE(r["headers"]["content-type"].is_null());
    }
  }
  EXPECT_EQ(fake().requests("www.googleapis.com").at(0)["query"]["fields"], "user,storageQuota");
}

TEST_F(AccountQuota, GoogleDriveQuotaEdgesAndDefaults) {
  const std::string access = token("google");
  const struct {
    json reply;
    Figures figures;
  } cases[] = {
      {{{"storageQuota", {{"usage", "1073741824"}}}}, {"user@gmail.com", "gdrive_user", "1.0 GB", "14.0 GB", "15.0 GB", 7}},
      {{{"storageQuota", {{"usage", "0"}, {"limit", "0"}}}}, {"user@gmail.com", "gdrive_user", "0 B", "0 B", "0 B", 0}},
      {{{"storageQuota", {{"usage", "2048"}, {"limit", "1024"}}}}, {"user@gmail.com", "gdrive_user", "2.0 KB", "0 B", "1.0 KB", 100}},
      {{{"storageQuota", {{"usage", 5}, {"limit", ""}}}}, {"user@gmail.com", "gdrive_user", "0 B", "15.0 GB", "15.0 GB", 0}},
      {{{"user", {{"emailAddress", "a@example.org"}, {"permissionId", 7}}}}, {"a@example.org", "gdrive_user", "0 B", "15.0 GB", "15.0 GB", 0}},
  };
  for (const auto& c : cases) {
    fake().script("www.googleapis.com", "/drive/v3/about", json::array({{{"json", c.reply}}}));
    expect_figures(quota("Google Drive", access), c.figures, c.reply.dump());
  }
  fake().script("www.googleapis.com", "/drive/v3/about", json::array({{{"status", 403}, {"json", json::object()}}}));
  EXPECT_EQ(quota("gdrive", access).error().text, "Google Drive API error: 403 Forbidden");
  fake().script("www.googleapis.com", "/drive/v3/about", json::array({{{"body", "<html>busy</html>"}}}));
  EXPECT_EQ(quota("Google Drive", access).error().text,
            "error decoding response body for url (https://www.googleapis.com/drive/v3/about)");
  EXPECT_EQ(quota("Google Drive", "not-issued").error().text, "Google Drive API error: 401 Unauthorized");
}

TEST_F(AccountQuota, OneDriveTakesTheOwnerWhenTheUserRequestFails) {
  const std::string access = token("onedrive");
  fake().script("graph.microsoft.com", "/v1.0/me", json::array({{{"status", 500}, {"body", "oops"}}}));
  fake().script("graph.microsoft.com", "/v1.0/me/drive",
                json::array({{{"json",
                               {{"owner", {{"user", {{"displayName", "Owner Name"}, {"id", "owner-id"}}}}},
                                {"quota", {{"used", 100}, {"total", 1000}, {"remaining", 10}}}}}}}));
  // The reported remaining space is shown even where it is not total minus used.
  expect_figures(quota("OneDrive", access), {"Owner Name", "owner-id", "100.0 B", "10.0 B", "1000.0 B", 10});

  fake().script("graph.microsoft.com", "/v1.0/me", json::array({{{"json", {{"userPrincipalName", "upn@example.com"}}}}}));
  fake().script("graph.microsoft.com", "/v1.0/me/drive", json::array({{{"json", json::object()}}}));
  expect_figures(quota("OneDrive", access), {"upn@example.com", "onedrive_user", "0 B", "5.0 GB", "5.0 GB", 0});

  fake().script("graph.microsoft.com", "/v1.0/me/drive", json::array({{{"status", 404}, {"json", json::object()}}}));
  EXPECT_EQ(quota("OneDrive", access).error().text, "OneDrive API error: 404 Not Found");
}

TEST_F(AccountQuota, DropboxKeepsItsFiguresWhenTheAccountRequestFails) {
  const std::string access = token("dropbox");
  fake().script("api.dropboxapi.com", "/2/users/get_current_account", json::array({{{"status", 500}, {"body", "x"}}}));
  fake().script("api.dropboxapi.com", "/2/users/get_space_usage", json::array({{{"json", {{"used", 1024}}}}}));
  expect_figures(quota("Dropbox", access), {"user@dropbox.com", "dbx_user", "1.0 KB", "2.0 GB", "2.0 GB", 0});

  // The account request still goes out when the space usage is refused.
  fake().reset();
  fake().script("api.dropboxapi.com", "/2/users/get_space_usage", json::array({{{"status", 503}, {"body", ""}}}));
  EXPECT_EQ(quota("Dropbox", access).error().text, "Dropbox API error: 503 Service Unavailable");
  EXPECT_EQ(fake().requests("api.dropboxapi.com", "/2/users/get_current_account").size(), 1u);
}

// A team member's total is their own limit within the team's space when the team sets one, else the
// team's allocation.
TEST_F(AccountQuota, ADropboxTeamMemberSeesTheirOwnLimit) {
  const std::string access = token("dropbox");
  const struct {
    std::uint64_t own;
    std::string available, total;
    std::uint32_t percent;
  } cases[] = {
      {10737418240u, "9.7 GB", "10.0 GB", 3},
      {0, "5.0 TB", "5.0 TB", 0},
  };
  for (const auto& c : cases) {
    const json team{{"allocated", 5497558138880u},
                    {"used", 1099511627776u},
                    {"user_within_team_space_allocated", c.own}};
    fake().control({{"account", {{"service", "dropbox"}, {"team", team}}}});
    expect_figures(quota("Dropbox", access), {"drop.user@example.com", "dbid:AAC4Xo0Qq7lZ", "300.0 MB",
                                              c.available, c.total, c.percent}, c.total);
  }
}

TEST_F(AccountQuota, BoxShowsNotAvailableInsteadOfInventedFigures) {
  for (const json& reply : {json{{"status", 401}, {"json", json::object()}}, json{{"body", "not json"}},
                            json{{"json", {{"login", "x@example.com"}}}}}) {
    fake().script("api.box.com", "/2.0/users/me", json::array({reply}));
    auto record = fetch_account_quota("Box", "box-token", "r", 5u);
    expect_figures(record, {"N/A", "N/A", "N/A", "N/A", "N/A", 0}, reply.dump());
    EXPECT_EQ(record->refresh_token, "r");
  }
  EXPECT_EQ(fake().requests("api.box.com").at(0)["query"]["fields"], "id,login,space_amount,space_used");
}

TEST_F(AccountQuota, PCloudFindsTheRegionThatServesTheAccount) {
  const std::string us = token("pcloud", "us"), eu = token("pcloud", "eu");
  std::size_t from = logger::get_logs().size();

  auto eu_prefixed = quota("pCloud", "EU:::" + eu);
  ASSERT_TRUE(eu_prefixed) << eu_prefixed.error().text;
  EXPECT_EQ(eu_prefixed->access_token, "EU:::" + eu);
  EXPECT_TRUE(testing::entries_since(from, "pCloud Quota Fallback").empty());

  // A token without the prefix that only the EU host knows: fallback, and the prefix is added.
  auto found_in_eu = quota("pCloud", eu);
  ASSERT_TRUE(found_in_eu) << found_in_eu.error().text;
  EXPECT_EQ(found_in_eu->access_token, "EU:::" + eu);
  auto warn = testing::entries_since(from, "pCloud Quota Fallback");
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_EQ(warn[0].level, "WARN");
  EXPECT_EQ(warn[0].component, "Auth");
  EXPECT_EQ(warn[0].details,
            "Primary userinfo endpoint https://api.pcloud.com failed (result 2094: Invalid 'access_token' provided.), "
            "trying secondary https://eapi.pcloud.com");
  EXPECT_EQ(warn[0].details.find(eu), std::string::npos);

  auto found_in_us = quota("pCloud", "EU:::" + us);
  ASSERT_TRUE(found_in_us) << found_in_us.error().text;
  EXPECT_EQ(found_in_us->access_token, us);

  // The token goes in the query (percent-encoded) and as a bearer.
  const auto sent = fake().requests("eapi.pcloud.com", "/userinfo").at(0);
  EXPECT_EQ(sent["query"]["access_token"], eu);
  EXPECT_EQ(sent["headers"]["authorization"], "Bearer " + eu);

  fake().script("api.pcloud.com", "/userinfo", json::array({{{"json", {{"result", 0}, {"userid", "12"}}}}}));
  expect_figures(quota("pCloud", us), {"user@pcloud.com", "pcloud_user", "0 B", "10.0 GB", "10.0 GB", 0});

  auto neither = quota("pCloud", "unknown");
  ASSERT_FALSE(neither);
  EXPECT_EQ(neither.error().kind, ErrorKind::auth_expired);
  EXPECT_EQ(neither.error().text,
            "pCloud API error: result 2094: Invalid 'access_token' provided. "
            "(Fallback: result 2094: Invalid 'access_token' provided.)");
  // A missing argument is no lost log-in.
  for (const char* host : {"api.pcloud.com", "eapi.pcloud.com"}) {
    fake().script(host, "/userinfo", json::array({{{"json", {{"result", 1022}, {"error", "Please provide 'x'."}}}}}));
  }
  auto argument = quota("pCloud", us);
  ASSERT_FALSE(argument);
  EXPECT_EQ(argument.error().kind, ErrorKind::permanent);
  fake().script("api.pcloud.com", "/userinfo", json::array({{{"status", 502}, {"body", ""}}}));
  fake().script("eapi.pcloud.com", "/userinfo", json::array({{{"json", {{"result", 2.5}}}}}));
  EXPECT_EQ(quota("pCloud", us).error().text,
            "pCloud API error: pCloud userinfo API error: HTTP 502 Bad Gateway (Fallback: result -1: Unknown pCloud error)");
}

TEST_F(AccountQuota, OtherNamesGetFixedFiguresWithoutARequest) {
  expect_figures(quota("My Cloud", "t"), {"user@mycloud.com", "usr_my cloud", "1.5 GB", "13.5 GB", "15.0 GB", 10});
  EXPECT_TRUE(fake().requests().empty());
}

TEST(UsedPercent, RoundsHalvesAwayFromZeroAndCapsAtOneHundred) {
  EXPECT_EQ(used_percent(125, 1000), 13u);
  EXPECT_EQ(used_percent(4, 1000), 0u);
  EXPECT_EQ(used_percent(5, 1000), 1u);
  EXPECT_EQ(used_percent(3, 2), 100u);
  EXPECT_EQ(used_percent(3, 0), 0u);
}

}  // namespace
}  // namespace qd::auth
