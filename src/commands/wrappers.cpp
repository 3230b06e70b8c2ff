#include "commands/wrappers.h"

#include <utility>

#include "commands/args.h"
#include "commands/bodies.h"
#include "records/records_json.h"
#include "commands/task.h"
#include "logger/csv_save.h"

namespace qd::commands {
namespace {

// Reads one argument into `out`; on failure answers the call and returns false.
template <class T>
bool take(shell::PageCall& call, Result<T> read, T& out) {
  if (!read) {
    call.reply->reject(read.error().text);
    return false;
  }
  out = std::move(*read);
  return true;
}

// The installed body, or nullptr after answering that it is missing.
template <class Body>
const Body* body_or_answer(shell::PageCall& call, const Body& body) {
  if (body) return &body;
  call.reply->reject(not_available_text(call.name));
  return nullptr;
}

template <class T, class Encode>
void answer_with(shell::PageCall& call, Result<T> outcome, Encode encode) {
  if (outcome) {
    call.reply->resolve(encode(*outcome));
  } else {
    call.reply->reject(outcome.error().text);
  }
}

std::string encode_record(const StorageData& record) {
  return records::encode_storage_data_reply(record);
}

}  // namespace

void start_scan_task(shell::PageCall call) {
  ArgReader args(call);
  std::string provider, scan_mode;
  std::optional<StorageData> auth_data;
  std::vector<std::string> selected_items;
  if (!take(call, args.text("provider"), provider) ||
      !take(call, args.optional_record("authData"), auth_data) ||
      !take(call, args.texts("selectedItems"), selected_items) ||
      !take(call, args.text("scanMode"), scan_mode)) {
    return;
  }
  auto bodies = installed_bodies();
  auto* run_scan = body_or_answer(call, bodies->run_scan);
  if (!run_scan) return;
  Result<void> outcome = (*run_scan)(call.app, std::move(provider), std::move(auth_data),
                                     std::move(selected_items), std::move(scan_mode));
  if (outcome) {
    call.reply->resolve("null");
  } else {
    call.reply->reject(outcome.error().text);
  }
}

void fetch_cloud_items_task(shell::PageCall call) {
  ArgReader args(call);
  std::string provider;
  std::optional<std::string> folder_id;
  StorageData storage_data;
  if (!take(call, args.text("provider"), provider) ||
      !take(call, args.optional_text("folderId"), folder_id) ||
      !take(call, args.record("storageData"), storage_data)) {
    return;
  }
  auto bodies = installed_bodies();
  auto* list = body_or_answer(call, bodies->list_cloud_folder);
  if (!list) return;
  answer_with(call, (*list)(std::move(provider), std::move(folder_id), std::move(storage_data)),
              [](const CloudItemsReply& reply) { return records::to_json_text(reply); });
}

void delete_items_task(shell::PageCall call) {
  ArgReader args(call);
  std::string provider;
  std::optional<StorageData> auth_data;
  std::vector<std::string> items;
  if (!take(call, args.text("provider"), provider) ||
      !take(call, args.optional_record("authData"), auth_data) || !take(call, args.texts("items"), items)) {
    return;
  }
  auto bodies = installed_bodies();
  auto* remove = body_or_answer(call, bodies->delete_items_body);
  if (!remove) return;
  answer_with(call, (*remove)(call.app, std::move(provider), std::move(auth_data), std::move(items)),
              [](std::uint64_t count) { return std::to_string(count); });
}

void connect_access_key_provider_task(shell::PageCall call) {
  ArgReader args(call);
  std::string provider, access_key_id, secret_key, region;
  if (!take(call, args.text("provider"), provider) || !take(call, args.text("accessKeyId"), access_key_id) ||
      !take(call, args.text("secretKey"), secret_key) || !take(call, args.text("region"), region)) {
    return;
  }
  auto bodies = installed_bodies();
  auto* connect = body_or_answer(call, bodies->connect_access_key);
  if (!connect) return;
  answer_with(
      call,
      (*connect)(std::move(provider), std::move(access_key_id), std::move(secret_key), std::move(region)),
      encode_record);
}

void start_redirect_oauth_flow_task(shell::PageCall call) {
  ArgReader args(call);
  std::string provider;
  if (!take(call, args.text("provider"), provider)) return;
  auto bodies = installed_bodies();
  auto* sign_in = body_or_answer(call, bodies->run_redirect_oauth_flow);
  if (!sign_in) return;
  answer_with(call, (*sign_in)(std::move(provider)), encode_record);
}

void save_logs_csv_dialog_task(shell::PageCall call) {
  if (!call.app) {
    call.reply->reject("Failed to save CSV: no application window");
    return;
  }
  answer_with(call, logger::save_logs_csv_dialog(*call.app),
              [](const std::string& text) { return records::dump_json(records::OrderedJson(text)); });
}

// The body is looked for before the arguments are read: a missing one answers so whatever was sent.
void connect_mega_provider_task(shell::PageCall call) {
  auto bodies = installed_bodies();
  auto* connect = body_or_answer(call, bodies->connect_mega_provider);
  if (!connect) return;
  ArgReader args(call);
  std::string provider, email, password;
  if (!take(call, args.text("provider"), provider) || !take(call, args.text("email"), email) ||
      !take(call, args.text("password"), password)) {
    return;
  }
  answer_with(call, (*connect)(std::move(provider), std::move(email), std::move(password)), encode_record);
}

void init_oauth_flow_task(shell::PageCall call) {
  auto bodies = installed_bodies();
  auto* request = body_or_answer(call, bodies->init_oauth_flow);
  if (!request) return;
  ArgReader args(call);
  std::string provider;
  if (!take(call, args.text("provider"), provider)) return;
  answer_with(call, (*request)(std::move(provider)),
              [](const DeviceFlowResponse& response) { return records::to_json_text(response); });
}

void poll_and_fetch_quota_task(shell::PageCall call) {
  auto bodies = installed_bodies();
  auto* poll = body_or_answer(call, bodies->poll_and_fetch_quota);
  if (!poll) return;
  ArgReader args(call);
  std::string provider, device_code;
  if (!take(call, args.text("provider"), provider) || !take(call, args.text("deviceCode"), device_code)) return;
  answer_with(call, (*poll)(std::move(provider), std::move(device_code)), encode_record);
}

}  // namespace qd::commands
