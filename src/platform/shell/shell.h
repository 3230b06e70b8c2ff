#pragma once
// The desktop shell: windows with web views that show the page from the compiled-in assets, the page bridge
// (commands, events, facility calls checked against the page permissions), the store and opener facilities
// and the native save dialog. GTK 3 + WebKitGTK beneath; nothing of them shows here.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_context.h"
#include "platform/shell/page_call.h"
#include "platform/shell/store.h"

namespace qd::shell {

class Application;
struct ShellState;

// A handle of one window. Requests may be made from any thread; the event loop carries them out. They fail
// (false) only when the event loop has gone; a request for a window that has closed meanwhile does nothing.
class WindowHandle {
 public:
  const std::string& label() const { return label_; }
  bool close() const;
  bool show() const;

 private:
  friend class Application;
  WindowHandle(std::weak_ptr<ShellState> state, std::string label)
      : state_(std::move(state)), label_(std::move(label)) {}
  std::weak_ptr<ShellState> state_;
  std::string label_;
};

// Handles a page's own command; returns false when it does not know the name (the shell then answers
// "Command {name} not found").
using CommandHandler = std::function<bool(PageCall call)>;
// Called once on the main thread when the windows exist; an error ends start-up.
using SetupHook = std::function<std::expected<void, std::string>(Application& app)>;

struct StoreFacilitySettings {
  Sealer sealer;  // unset: saving a clear secret is refused
  SetAsideNotice on_set_aside;  // called on the main thread when an unreadable store file was kept aside
  std::chrono::milliseconds autosave_delay{100};
};

struct OpenerFacilitySettings {
  bool link_handler = true;
};

struct BuildOptions {
  bool automation = false;      // allow WebDriver to drive the window "main"
  std::string automation_name;  // the application name the automation session reports
};

class Application {
 public:
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The window with this label, or nothing.
  std::optional<WindowHandle> get_window(std::string_view label);
  // Runs the event loop on this thread: creates the configured windows, calls the setup hook, and returns
  // when the last window has closed (0), or at once with 101 after reporting on standard error when a
  // window cannot be created or the setup hook fails. Open stores are saved before it returns.
  int run();
  // Runs `fn` on the main thread, from any thread; false when the event loop has gone.
  bool post(std::function<void()> fn);
  std::shared_ptr<AppHandle> handle() const;

 private:
  friend class Builder;
  explicit Application(std::shared_ptr<ShellState> state);
  std::shared_ptr<ShellState> state_;
};

// Runs `fn` on the main thread once `delay` has passed, from any thread; false when the event loop has gone.
bool post_after(std::chrono::milliseconds delay, std::function<void()> fn);

class Builder {
 public:
  Builder();
  Builder& setup(SetupHook hook);
  Builder& store_facility(StoreFacilitySettings settings);
  Builder& opener_facility(OpenerFacilitySettings settings);
  Builder& invoke_handler(CommandHandler handler);
  Builder& options(BuildOptions options);
  // Opens the display and prepares the web context from the context. Fails with a text naming why (no
  // display).
  std::expected<std::unique_ptr<Application>, std::string> build(AppContext context);

 private:
  SetupHook setup_;
  std::optional<StoreFacilitySettings> store_;
  std::optional<OpenerFacilitySettings> opener_;
  CommandHandler handler_;
  BuildOptions options_;
};

}  // namespace qd::shell
