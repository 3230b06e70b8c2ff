#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "commands/bodies.h"
#include "commands/task.h"
#include "platform/shell/testing/call_recorder.h"
#include "records/records_json.h"
#include "records/scan_cancel.h"
#include "logger/activity_log.h"
#include "logger/csv_export.h"
#include "platform/runtime/test_gate.h"

namespace qd::commands {
namespace {

using nlohmann::json;
using runtime::testing::Gate;
using shell::testing::Answer;
using shell::testing::CallRecorder;

Answer ok(std::string body) {
  return {true, std::move(body)};
}
Answer err(std::string body) {
  return {false, std::move(body)};
}

std::size_t count_action(std::string_view action) {
  std::size_t n = 0;
  for (const auto& e : logger::get_logs()) n += e.action == action;
  return n;
}

// Dispatches one call and returns its first answer (waiting for a task's).
Answer run(const std::string& name, const std::string& payload = "{}") {
  shell::testing::CallRecorder rec;
  EXPECT_TRUE(dispatch_app_command(rec.call(name, payload))) << name;
  auto answer = rec.wait_answer();
  EXPECT_TRUE(answer.has_value()) << name << " was not answered";
  EXPECT_TRUE(rec.wait_released());
  EXPECT_EQ(rec.answers().size(), 1u) << name << " answered more than once";
  return answer.value_or(shell::testing::Answer{});
}

class Dispatcher : public ::testing::Test {
 protected:
  void TearDown() override { install_bodies({}); }
};

TEST_F(Dispatcher, NearMissNamesAreLeftToTheShell) {
  for (const std::string& name : std::vector<std::string>{
           "Get_Logs", "get_logs ", " get_logs", "get-logs", "GET_LOGS", "get_log", "getlogs", "",
           "start_scan2", "save_logs_csv_dialo", std::string("get_logs\0", 9)}) {
    shell::testing::CallRecorder rec;
    auto call = rec.call(name);
    auto reply = call.reply;  // the shell keeps its own hold on the reply to answer with
    EXPECT_FALSE(dispatch_app_command(std::move(call))) << name;
    EXPECT_TRUE(rec.answers().empty()) << "the dispatcher must not answer " << name;
    reply->reject(command_not_found_text(name));
    EXPECT_EQ(rec.answers(), std::vector<shell::testing::Answer>{err("Command " + name + " not found")});
  }
}

TEST_F(Dispatcher, GetLogsAndExportAnswerTheLogAsItIs) {
  logger::log_event("INFO", "Test", "Dispatcher Read", "a \"quoted\", entry");
  Answer logs = run("get_logs");
  ASSERT_TRUE(logs.ok);
  EXPECT_EQ(logs.body, records::serialize_log_entries(logger::get_logs()));
  EXPECT_EQ(json::parse(logs.body).back()["action"], "Dispatcher Read");

  Answer csv = run("export_logs_csv");
  ASSERT_TRUE(csv.ok);
  EXPECT_EQ(json::parse(csv.body).get<std::string>(), logger::export_logs_csv());
  EXPECT_TRUE(
      json::parse(csv.body).get<std::string>().starts_with("Timestamp,Level,Component,Action,Details\n"));
}

TEST_F(Dispatcher, CancelScanTwiceLogsTwiceAndSetsTheFlag) {
  scan_cancel_flag() = false;
  const std::size_t before = count_action("Scan Cancelled");
  EXPECT_EQ(run("cancel_scan"), ok("null"));
  EXPECT_EQ(run("cancel_scan"), ok("null"));
  EXPECT_TRUE(scan_cancel_flag().load());
  EXPECT_EQ(count_action("Scan Cancelled"), before + 2);
  auto last = logger::get_logs().back();
  EXPECT_EQ(last.level, "INFO");
  EXPECT_EQ(last.component, "Scanner");
  EXPECT_EQ(last.details, "User requested to cancel the scan");
}

TEST_F(Dispatcher, LogFrontendAction) {
  struct Case {
    std::string payload;
    Answer answer;
  } cases[] = {
      {R"({"level":5,"component":"App","action":"A","details":"d"})",
       err("invalid args `level` for command `log_frontend_action`: invalid type: integer `5`, expected a "
           "string")},
      {R"({"level":"INFO","component":"App"})",
       err("invalid args `action` for command `log_frontend_action`: command log_frontend_action missing "
           "required key action")},
      {R"({"level":"INFO","component":"App","action":"FE Extra","details":"d","extra":[1]})", ok("null")},
  };
  for (const auto& k : cases) EXPECT_EQ(run("log_frontend_action", k.payload), k.answer) << k.payload;

  const std::size_t before = logger::get_logs().size();
  EXPECT_EQ(run("log_frontend_action", R"({"level":"","component":"","action":"","details":""})"),
            ok("null"));
  auto logs = logger::get_logs();
  ASSERT_EQ(logs.size(), before + 1);
  EXPECT_EQ(logs.back(), (logger::LogEntry{logs.back().timestamp, "", "", "", ""}));
  EXPECT_FALSE(logs.back().timestamp.empty());

  shell::testing::CallRecorder rec;
  ASSERT_TRUE(dispatch_app_command(rec.bytes_call("log_frontend_action")));
  EXPECT_EQ(rec.answers(),
            std::vector<shell::testing::Answer>{err("invalid args `level` for command `log_frontend_action`: "
                                    "command log_frontend_action expected a value for key level "
                                    "but the IPC call used a bytes payload")});
}

TEST_F(Dispatcher, MissingBodiesAnswerThatTheyAreNotAvailable) {
  install_bodies({});
  struct Case {
    std::string name, payload;
  } cases[] = {
      {"start_scan", R"({"provider":"Dropbox","authData":null,"selectedItems":[],"scanMode":"fast"})"},
      {"fetch_cloud_items",
       std::string(R"({"provider":"Dropbox","storageData":)") + records::to_json_text(StorageData{}) + "}"},
      {"delete_items", R"({"provider":"Dropbox","items":[]})"},
      {"connect_access_key_provider", R"({"provider":"S3","accessKeyId":"a","secretKey":"s","region":"r"})"},
      {"start_redirect_oauth_flow", R"({"provider":"Box"})"},
      {"connect_mega_provider", "{}"},
      {"init_oauth_flow", "{}"},
      {"poll_and_fetch_quota", "{}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run(c.name, c.payload), err(c.name + " is not available in this build"));
}

TEST_F(Dispatcher, TaskCommandIsAnsweredLaterExactlyOnce) {
  Gate gate;
  std::optional<StorageData> seen_auth = StorageData{};
  std::shared_ptr<shell::AppHandle> seen_app;
  Bodies bodies;
  bodies.run_scan = [&](std::shared_ptr<shell::AppHandle> app, std::string provider,
                        std::optional<StorageData> auth, std::vector<std::string> items,
                        std::string mode) -> Result<void> {
    gate.wait();
    seen_auth = auth;
    seen_app = app;
    if (provider == "Fail") return fail("No connection data provided");
    EXPECT_EQ(items, (std::vector<std::string>{"{\"id\":\"1\"}", ""}));
    EXPECT_EQ(mode, "deep");
    return {};
  };
  install_bodies(bodies);

  shell::testing::CallRecorder rec;
  // "authdata" in lower case is not authData: the body gets no record; "app" never comes from the payload.
  ASSERT_TRUE(dispatch_app_command(rec.call(
      "start_scan",
      R"({"provider":"Dropbox","authdata":{},"app":"x","selectedItems":["{\"id\":\"1\"}",""],"scanMode":"deep"})")));
  EXPECT_TRUE(rec.answers().empty()) << "the dispatcher returns before the scan ends";
  gate.open();
  EXPECT_EQ(rec.wait_answer(), ok("null"));
  ASSERT_TRUE(rec.wait_released());
  EXPECT_EQ(rec.answers().size(), 1u);
  EXPECT_FALSE(seen_auth.has_value());
  EXPECT_EQ(seen_app, rec.app);

  EXPECT_EQ(run("start_scan", R"({"provider":"Fail","selectedItems":[],"scanMode":"fast"})"),
            err("No connection data provided"));
}

// The deletion's body gets the call's application, so what it sends the page goes before its answer,
// and its failure text reaches the page unchanged.
TEST_F(Dispatcher, DeleteItemsHandsItsBodyTheCallsApplication) {
  Bodies bodies;
  bodies.delete_items_body = [](std::shared_ptr<shell::AppHandle> app, std::string,
                                std::optional<StorageData>,
                                std::vector<std::string> items) -> Result<std::uint64_t> {
    app->emit("items-deleted", R"({"provider":"B","items":["a"]})");
    return fail("HTTP 500 (1 of " + std::to_string(items.size()) + " items were deleted.)");
  };
  install_bodies(bodies);
  shell::testing::CallRecorder rec;
  ASSERT_TRUE(dispatch_app_command(rec.call("delete_items", R"({"provider":"B","items":["a","b"]})")));
  EXPECT_EQ(rec.wait_answer(), err("HTTP 500 (1 of 2 items were deleted.)"));
  EXPECT_EQ(rec.app->events, (std::vector<std::pair<std::string, std::string>>{
                                 {"items-deleted", R"({"provider":"B","items":["a"]})"}}));
}

TEST_F(Dispatcher, ThrowingBodyAnswersWithAnErrorExactlyOnce) {
  Bodies bodies;
  bodies.delete_items_body = [](std::shared_ptr<shell::AppHandle>, std::string, std::optional<StorageData>,
                                std::vector<std::string>) -> Result<std::uint64_t> {
    throw std::runtime_error("disk on fire");
  };
  bodies.init_oauth_flow = [](std::string) -> Result<DeviceFlowResponse> { throw std::logic_error("no code"); };
  bodies.poll_and_fetch_quota = [](std::string, std::string) -> Result<StorageData> { throw 7; };
  install_bodies(bodies);
  EXPECT_EQ(run("delete_items", R"({"provider":"Box","items":["a"]})"),
            err("delete_items failed: disk on fire"));
  EXPECT_EQ(run("init_oauth_flow", R"({"provider":"Box"})"), err("init_oauth_flow failed: no code"));
  EXPECT_EQ(run("poll_and_fetch_quota", R"({"provider":"Box","deviceCode":"d"})"),
            err("poll_and_fetch_quota failed: unknown error"));

  // A task that answered and then threw: the answer already given stands.
  shell::testing::CallRecorder rec;
  run_guarded(rec.call("init_oauth_flow", "{}"), [](shell::PageCall call) {
    call.reply->resolve("{}");
    throw std::logic_error("after answering");
  });
  EXPECT_EQ(rec.wait_answer(), ok("{}"));
  EXPECT_TRUE(rec.wait_released());
  EXPECT_EQ(rec.answers().size(), 1u);
}

TEST_F(Dispatcher, WrappersReadArgumentsInOrderAndEncodeReplies) {
  StorageData record{"e", "u", "1.0 KB", "2.0 KB", "3.0 KB", 33, "01:00:00 AM", "tok", std::nullopt, 7};
  const std::string record_json = records::to_json_text(record);
  Bodies bodies;
  bodies.list_cloud_folder = [&](std::string provider, std::optional<std::string> folder,
                                 StorageData data) -> Result<CloudItemsReply> {
    if (provider == "None") return fail("File listing not supported for provider: None");
    EXPECT_FALSE(folder.has_value());
    return CloudItemsReply{{}, data};
  };
  bodies.delete_items_body = [](std::shared_ptr<shell::AppHandle>, std::string,
                                std::optional<StorageData> auth,
                                std::vector<std::string> items) -> Result<std::uint64_t> {
    EXPECT_TRUE(auth.has_value());
    return items.size();
  };
  bodies.connect_access_key = [&](std::string provider, std::string key, std::string secret,
                                  std::string region) -> Result<StorageData> {
    EXPECT_EQ(provider + key + secret + region, "FTPidpwhost:21");
    return record;
  };
  bodies.run_redirect_oauth_flow = [&](std::string provider) -> Result<StorageData> {
    if (provider.empty()) return fail("Provider '' does not support redirect OAuth flow.");
    return record;
  };
  bodies.connect_mega_provider = [&](std::string provider, std::string email,
                                     std::string password) -> Result<StorageData> {
    EXPECT_EQ(provider + email + password, "Megaa@b.cpw");
    return record;
  };
  bodies.init_oauth_flow = [](std::string provider) -> Result<DeviceFlowResponse> {
    if (provider == "Box") return fail("Provider 'Box' OAuth configuration not found in backend.");
    return DeviceFlowResponse{"dc", "UC", "https://v", std::nullopt, 600, 5};
  };
  bodies.poll_and_fetch_quota = [&](std::string provider, std::string code) -> Result<StorageData> {
    EXPECT_EQ(provider + code, "OneDrivedc");
    return record;
  };
  install_bodies(bodies);

  struct Case {
    std::string name, payload;
    Answer answer;
  } cases[] = {
      {"start_scan", "{}",
       err("invalid args `provider` for command `start_scan`: command start_scan missing required key "
           "provider")},
      {"start_scan", R"({"provider":"D","selectedItems":[]})",
       err("invalid args `scanMode` for command `start_scan`: command start_scan missing required key "
           "scanMode")},
      {"start_scan", R"({"provider":"D","selectedItems":[1,2],"scanMode":"fast"})",
       err("invalid args `selectedItems` for command `start_scan`: invalid type: integer `1`, expected a "
           "string")},
      {"fetch_cloud_items", R"({"provider":"D","storageData":null})",
       err("invalid args `storageData` for command `fetch_cloud_items`: invalid type: null, expected struct "
           "StorageData")},
      {"fetch_cloud_items", R"({"provider":"D","folderId":7,"storageData":{}})",
       err("invalid args `folderId` for command `fetch_cloud_items`: invalid type: integer `7`, expected a "
           "string")},
      {"fetch_cloud_items", R"({"provider":"D","storageData":{"email":""}})",
       err("invalid args `storageData` for command `fetch_cloud_items`: missing field `userId`")},
      {"fetch_cloud_items", R"({"provider":"D","folderId":null,"storageData":)" + record_json + "}",
       ok(R"({"items":[],"storage_data":)" + record_json + "}")},
      {"fetch_cloud_items", R"({"provider":"None","storageData":)" + record_json + "}",
       err("File listing not supported for provider: None")},
      {"delete_items", R"({"provider":"B","authData":)" + record_json + R"(,"items":[]})", ok("0")},
      {"delete_items", R"({"provider":"B","authData":)" + record_json + R"(,"items":["a","b","c"]})",
       ok("3")},
      {"connect_access_key_provider", R"({"provider":"FTP","accessKeyId":"id","region":"host:21"})",
       err("invalid args `secretKey` for command `connect_access_key_provider`: command "
           "connect_access_key_provider missing required key secretKey")},
      {"connect_access_key_provider",
       R"({"provider":"FTP","accessKeyId":"id","secretKey":"pw","region":"host:21"})", ok(record_json)},
      {"start_redirect_oauth_flow", R"({"provider":5})",
       err("invalid args `provider` for command `start_redirect_oauth_flow`: invalid type: integer `5`, "
           "expected a string")},
      {"start_redirect_oauth_flow", R"({"provider":""})",
       err("Provider '' does not support redirect OAuth flow.")},
      {"start_redirect_oauth_flow", R"({"provider":"Box"})", ok(record_json)},
      {"connect_mega_provider", R"({"provider":"Mega","password":"pw"})",
       err("invalid args `email` for command `connect_mega_provider`: command connect_mega_provider missing "
           "required key email")},
      {"connect_mega_provider", R"({"provider":"Mega","email":"a@b.c","password":"pw"})", ok(record_json)},
      {"init_oauth_flow", R"({"provider":"Box"})",
       err("Provider 'Box' OAuth configuration not found in backend.")},
      {"init_oauth_flow", R"({"provider":"OneDrive"})",
       ok(records::to_json_text(DeviceFlowResponse{"dc", "UC", "https://v", std::nullopt, 600, 5}))},
      {"poll_and_fetch_quota", R"({"provider":"OneDrive"})",
       err("invalid args `deviceCode` for command `poll_and_fetch_quota`: command poll_and_fetch_quota missing "
           "required key deviceCode")},
      {"poll_and_fetch_quota", R"({"provider":"OneDrive","deviceCode":"dc"})", ok(record_json)},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.name, c.payload), c.answer) << c.name << " " << c.payload;
}

TEST_F(Dispatcher, SaveLogsCsvDialogRunsAsATask) {
  shell::testing::CallRecorder cancelled;
  cancelled.app->save_answer = std::optional<std::string>();
  ASSERT_TRUE(dispatch_app_command(cancelled.call("save_logs_csv_dialog")));
  EXPECT_EQ(cancelled.wait_answer(), err("Save cancelled"));
  EXPECT_EQ(cancelled.app->asked_name, "tidewell-logs.csv");

  shell::testing::CallRecorder broken;
  broken.app->save_answer = std::unexpected(std::string("no display"));
  ASSERT_TRUE(dispatch_app_command(broken.call("save_logs_csv_dialog")));
  EXPECT_EQ(broken.wait_answer(), err("Failed to save CSV: no display"));
}

}  // namespace
}  // namespace qd::commands
