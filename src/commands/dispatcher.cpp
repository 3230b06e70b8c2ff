#include "commands/dispatcher.h"

#include "commands/args.h"
#include "records/records_json.h"
#include "records/scan_cancel.h"
#include "commands/task.h"
#include "commands/wrappers.h"
#include "logger/activity_log.h"
#include "logger/csv_export.h"

namespace qd::commands {
namespace {

using Inline = void (*)(shell::PageCall&);
struct Command {
  std::string_view name;
  Inline run_inline;              // set for the four that answer at once
  void (*task)(shell::PageCall);  // set for the nine that run as tasks
};

void get_logs_command(shell::PageCall& call) {
  call.reply->resolve(records::serialize_log_entries(logger::get_logs()));
}

void cancel_scan_command(shell::PageCall& call) {
  scan_cancel_flag().exchange(true, std::memory_order_seq_cst);
  logger::log_event(logger::catalog::kScanCancelled, logger::catalog::kScanCancelledDetails);
  call.reply->resolve("null");
}

void log_frontend_action_command(shell::PageCall& call) {
  ArgReader args(call);
  Result<std::string> fields[4];
  const std::string_view keys[4] = {"level", "component", "action", "details"};
  for (int i = 0; i < 4; ++i) {
    fields[i] = args.text(keys[i]);
    if (!fields[i]) {
      call.reply->reject(fields[i].error().text);
      return;
    }
  }
  logger::log_frontend_action(std::move(*fields[0]), std::move(*fields[1]), std::move(*fields[2]),
                              std::move(*fields[3]));
  call.reply->resolve("null");
}

void export_logs_csv_command(shell::PageCall& call) {
  call.reply->resolve(records::dump_json(records::OrderedJson(logger::export_logs_csv())));
}

constexpr Command kCommands[] = {
    {"get_logs", get_logs_command, nullptr},
    {"cancel_scan", cancel_scan_command, nullptr},
    {"log_frontend_action", log_frontend_action_command, nullptr},
    {"export_logs_csv", export_logs_csv_command, nullptr},
    {"start_scan", nullptr, start_scan_task},
    {"fetch_cloud_items", nullptr, fetch_cloud_items_task},
    {"delete_items", nullptr, delete_items_task},
    {"connect_access_key_provider", nullptr, connect_access_key_provider_task},
    {"connect_mega_provider", nullptr, connect_mega_provider_task},
    {"init_oauth_flow", nullptr, init_oauth_flow_task},
    {"poll_and_fetch_quota", nullptr, poll_and_fetch_quota_task},
    {"start_redirect_oauth_flow", nullptr, start_redirect_oauth_flow_task},
    {"save_logs_csv_dialog", nullptr, save_logs_csv_dialog_task},
};

}  // namespace

bool dispatch_app_command(shell::PageCall call) {
  for (const Command& command : kCommands) {
    if (command.name != call.name) continue;  // compares lengths first, allocates nothing
    if (command.run_inline) {
      // Inline commands are guarded too: a failure to allocate must still answer the call.
      run_guarded(std::move(call), [run = command.run_inline](shell::PageCall c) { run(c); });
    } else {
      spawn_command_task(std::move(call), command.task);
    }
    return true;
  }
  return false;
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace qd::commands
