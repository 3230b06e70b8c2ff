#pragma once
// The road from the process entry to the running event loop, and the splash-to-main hand-over.
#include <chrono>
#include <expected>
#include <string>

#include "platform/shell/shell.h"

namespace qd::app {

inline constexpr std::chrono::milliseconds kHandOverDelay{4000};
inline constexpr int kStartupFailure = 101;

// Configures the shell, creates the context on its own 8 MiB thread, builds the application and runs its
// event loop. Returns the process exit code: 0 when the last window has closed, 101 after a message on
// standard error when start-up fails.
int run();

// The setup hook: finds both windows and starts the hand-over. Fails only when a window is missing.
std::expected<void, std::string> setup_splash_windows(shell::Application& app);

// After 4 seconds on the main loop's timer: requests the splash window to close, then the main window to be
// shown. A request that fails (the event loop has gone) is reported on standard error.
void close_splash_after_delay(shell::WindowHandle splash, shell::WindowHandle main);

// Installs the command bodies into the dispatcher.
void install_bodies();
// Seals the clear credentials that the store finds in a record on save.
shell::Sealer credential_sealer();
// Writes the activity log's warning that the store file could not be read and where it was kept.
shell::SetAsideNotice store_set_aside_notice();

}  // namespace qd::app
