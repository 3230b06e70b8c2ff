#include "app/dispatch.h"

#if QD_HAVE_COMMANDS
#include "commands/dispatcher.h"
#endif
#if QD_HAVE_SCANNER
#include "scanner/scan.h"
#endif

namespace qd::app {

bool dispatch_command(shell::PageCall call) {
#if QD_HAVE_COMMANDS
#if QD_HAVE_SCANNER
  // Here calls are still in the order the page sent them; the scan itself starts later on a task.
  if (call.name == "start_scan") scanner::note_scan_start_received();
#endif
  return commands::dispatch_app_command(std::move(call));
#else
  (void)call;  // a build without the command layer knows no command
  return false;
#endif
}

}  // namespace qd::app
