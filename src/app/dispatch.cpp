#include "app/dispatch.h"

#include "commands/dispatcher.h"
#include "scanner/scan.h"

namespace qd::app {

bool dispatch_command(shell::PageCall call) {
  // Here calls are still in the order the page sent them; the scan itself starts later on a task.
  if (call.name == "start_scan") scanner::note_scan_start_received();
  return commands::dispatch_app_command(std::move(call));
}

}  // namespace qd::app
