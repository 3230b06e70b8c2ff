#include "platform/shell/store.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/fs/atomic_file.h"

namespace qd::shell {
namespace {

using json = nlohmann::ordered_json;

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_all(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("qd-store-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    folder_ = root_ / "com.qd.nimbrel";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path file() const { return folder_ / "connections.bin"; }
  std::shared_ptr<KeyValueStore> open(StoreRegistry& reg) {
    auto rid = reg.load("connections.bin");
    EXPECT_TRUE(rid) << rid.error();
    return reg.find(*rid);
  }
  std::filesystem::path root_, folder_;
};

const json kRecord = json::parse(R"({
  "email": "zoë@example.com", "userId": "u1", "used": "1.0 GB", "available": "14.0 GB", "total": "15.0 GB",
  "usedPercent": 6, "lastSync": "", "accessToken": "sealed-credential:QUJD", "refreshToken": null,
  "expiresAt": 1700000000, "extra": {}
})");

TEST_F(StoreTest, SaveWritesTheIndentedFileFormWithOwnerOnlyModes) {
  StoreRegistry reg(folder_, nullptr);
  auto store = open(reg);
  EXPECT_FALSE(store->get("qd_cloud_connections"));
  store->set("qd_cloud_connections", json{{"Google Drive", kRecord}});
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_all(file()),
            "{\n"
            "  \"qd_cloud_connections\": {\n"
            "    \"Google Drive\": {\n"
            "      \"email\": \"zoë@example.com\",\n"
            "      \"userId\": \"u1\",\n"
            "      \"used\": \"1.0 GB\",\n"
            "      \"available\": \"14.0 GB\",\n"
            "      \"total\": \"15.0 GB\",\n"
            "      \"usedPercent\": 6,\n"
            "      \"lastSync\": \"\",\n"
            "      \"accessToken\": \"sealed-credential:QUJD\",\n"
            "      \"refreshToken\": null,\n"
            "      \"expiresAt\": 1700000000,\n"
            "      \"extra\": {}\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(folder_), 0700u);

  // The next run reads what this one wrote.
  StoreRegistry next(folder_, nullptr);
  EXPECT_EQ(open(next)->get("qd_cloud_connections"), (json{{"Google Drive", kRecord}}));

  // An empty map stays an empty object.
  store->set("qd_cloud_connections", json::object());
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_all(file()), "{\n  \"qd_cloud_connections\": {}\n}");
}

TEST_F(StoreTest, FirstSaveWithoutChangesWritesAnEmptyObject) {
  StoreRegistry reg(folder_, nullptr);
  open(reg);
  ASSERT_TRUE(reg.save_all());
  EXPECT_EQ(read_all(file()), "{}");
}

TEST_F(StoreTest, OpeningTwiceGivesTheSameStoreWithoutReadingAgain) {
  StoreRegistry reg(folder_, nullptr);
  auto a = reg.load("connections.bin");
  write_all(file(), R"({"k": 1})");
  auto b = reg.load("connections.bin");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(reg.find(*a)->get("k"));
  EXPECT_FALSE(reg.find(*a + 100));
}

TEST_F(StoreTest, OnlyTheFixedFileNameCanBeOpened) {
  StoreRegistry reg(folder_, nullptr);
  for (std::string_view name :
       {"../connections.bin", "/tmp/connections.bin", "sub/connections.bin", "connections.bin/..", "..",
        "other.bin", "", "./connections.bin", "connections.bin\\x", "Connections.bin"}) {
    auto r = reg.load(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(),
              "The store file \"" + std::string(name) +
                  "\" is not allowed: only \"connections.bin\" in the app's data folder can be opened");
  }
  EXPECT_FALSE(std::filesystem::exists(root_));
}

TEST_F(StoreTest, UnparsableFileIsKeptAsideAndTheStoreStartsEmpty) {
  for (std::string_view bad : {"{\"qd_cloud_connections\": {\"Dropbox\": ", "[1, 2]", "", "\"text\""}) {
    SCOPED_TRACE(std::string(bad));
    std::filesystem::remove_all(root_);
    write_all(file(), bad);
    struct Notice {
      std::filesystem::path file, aside;
      std::string why;
    };
    std::vector<Notice> notices;
    StoreRegistry reg(folder_, nullptr, [&](const auto& f, const auto& aside, const std::string& why) {
      notices.push_back({f, aside, why});
    });
    auto store = open(reg);
    open(reg);  // opened again in the run: told once only
    EXPECT_FALSE(store->get("qd_cloud_connections"));
    ASSERT_TRUE(store->set_aside());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].file, file());
    EXPECT_EQ(notices[0].aside, *store->set_aside());
    EXPECT_EQ(notices[0].why, "is not a JSON object");
    // The page is told the name once.
    EXPECT_EQ(store->take_set_aside_name(), store->set_aside()->filename().string());
    EXPECT_EQ(store->take_set_aside_name(), std::nullopt);
    EXPECT_EQ(store->set_aside()->parent_path(), folder_);
    EXPECT_TRUE(store->set_aside()->filename().string().starts_with("connections.bin.corrupt-"));
    EXPECT_EQ(read_all(*store->set_aside()), bad);
    EXPECT_FALSE(std::filesystem::exists(file()));
    store->set("qd_cloud_connections", json::object());
    ASSERT_TRUE(store->save());
    EXPECT_EQ(read_all(*store->set_aside()), bad);
    EXPECT_EQ(read_all(file()), "{\n  \"qd_cloud_connections\": {}\n}");
  }
}

TEST_F(StoreTest, AReadableFileOrNoneIsNeverReportedAsSetAside) {
  int notices = 0;
  auto count = [&](const auto&, const auto&, const std::string&) { ++notices; };
  {
    StoreRegistry reg(folder_, nullptr, count);
    auto store = open(reg);
    EXPECT_EQ(store->take_set_aside_name(), std::nullopt);
    ASSERT_TRUE(store->save());
  }
  StoreRegistry reg(folder_, nullptr, count);
  EXPECT_EQ(open(reg)->take_set_aside_name(), std::nullopt);
  EXPECT_EQ(notices, 0);
}

TEST_F(StoreTest, OpeningRemovesTheTemporariesOfASaveThatWasKilled) {
  write_all(file(), R"({"k": 1})");
  for (const char* name : {".connections.bin.tmp-Ab12Cd", ".connections.bin.tmp-000000"})
    write_all(folder_ / name, R"({"k": 2, "cut)");
  write_all(folder_ / ".other.tmp-Ab12Cd", "not the store's");
  StoreRegistry reg(folder_, nullptr);
  auto store = open(reg);
  EXPECT_EQ(store->get("k"), json(1));
  EXPECT_FALSE(store->set_aside());
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder_))
    left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".other.tmp-Ab12Cd", "connections.bin"}));
}

TEST_F(StoreTest, FailedWriteKeepsTheOldFileAndTheChangeInMemory) {
  StoreRegistry reg(folder_, nullptr);
  auto store = open(reg);
  store->set("qd_cloud_connections", json::object());
  ASSERT_TRUE(store->save());
  const std::string before = read_all(file());

  store->set("qd_cloud_connections", json{{"FTP", kRecord}});
  fs::testing::fail_next_rename();
  auto r = store->save();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to save connections.bin: cannot replace the file")) << r.error();
  EXPECT_EQ(read_all(file()), before);
  EXPECT_TRUE(store->dirty());
  EXPECT_EQ(store->get("qd_cloud_connections"), (json{{"FTP", kRecord}}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

TEST_F(StoreTest, ClearSecretsAreRefusedWithoutASealer) {
  const std::string secret = "ya29.clear-access-token";
  StoreRegistry reg(folder_, nullptr);
  auto store = open(reg);
  ASSERT_TRUE(store->save());
  for (const char* field : {"accessToken", "refreshToken", "access_token"}) {
    SCOPED_TRACE(field);
    json record = kRecord;
    record[field] = secret;
    store->set("qd_cloud_connections", json{{"OneDrive", record}});
    auto r = store->save();
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error(),
        "Failed to save connections.bin: the credentials of OneDrive cannot be protected (no sealing is "
        "available)");
    EXPECT_EQ(read_all(file()), "{}");
  }
  // Empty and null secrets, and sealed ones, need no sealing.
  json record = kRecord;
  record["accessToken"] = "";
  store->set("qd_cloud_connections", json{{"OneDrive", record}, {"Box", kRecord}});
  EXPECT_TRUE(store->save());
}

TEST_F(StoreTest, SealerReplacesClearSecretsInTheFileAndInMemory) {
  const std::string access = "ya29.clear-access-token", refresh = "1//clear-refresh-token";
  std::vector<std::string> sealed_inputs;
  Sealer sealer = [&](std::string_view clear) -> std::expected<std::string, std::string> {
    sealed_inputs.emplace_back(clear);
    return "sealed-credential:" + std::to_string(sealed_inputs.size());
  };
  StoreRegistry reg(folder_, sealer);
  auto store = open(reg);
  json record = kRecord;
  record["accessToken"] = access;
  record["refreshToken"] = refresh;
  store->set("qd_cloud_connections", json{{"Dropbox", record}, {"Box", kRecord}});
  ASSERT_TRUE(store->save());
  EXPECT_EQ(sealed_inputs, (std::vector<std::string>{access, refresh}));
  const std::string text = read_all(file());
  EXPECT_EQ(text.find(access), std::string::npos);
  EXPECT_EQ(text.find(refresh), std::string::npos);
  auto now = store->get("qd_cloud_connections");
  EXPECT_EQ((*now)["Dropbox"]["accessToken"], "sealed-credential:1");
  EXPECT_EQ((*now)["Dropbox"]["refreshToken"], "sealed-credential:2");
  EXPECT_EQ((*now)["Box"], kRecord);

  Sealer failing = [](std::string_view) -> std::expected<std::string, std::string> {
    return std::unexpected(std::string("the key store is locked"));
  };
  StoreRegistry reg2(root_ / "other", failing);
  auto s2 = reg2.find(*reg2.load("connections.bin"));
  s2->set("qd_cloud_connections", json{{"Box", record}});
  auto r = s2->save();
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error(),
      "Failed to save connections.bin: the credentials of Box cannot be protected: the key store is locked");
  EXPECT_FALSE(std::filesystem::exists(root_ / "other" / "connections.bin"));
}

}  // namespace
}  // namespace qd::shell
