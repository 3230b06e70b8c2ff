#pragma once
// The shell's command handler: forwards each page call to the command dispatcher unchanged, telling the
// scan of each start_scan as it arrives (so a Stop Scan right behind it is never lost).
#include "platform/shell/page_call.h"

namespace qd::app {

// True when the dispatcher took the call; false leaves it to the shell ("Command {name} not found").
bool dispatch_command(shell::PageCall call);

}  // namespace qd::app
