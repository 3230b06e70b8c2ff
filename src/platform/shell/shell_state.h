#pragma once
// Internal to the GTK shell: the state that the event loop, the page bridge and the facilities share. Touched
// only on the main thread, except where a member says otherwise.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell/shell.h"

namespace qd::shell {

struct WindowState {
  ShellState* shell = nullptr;
  WindowSpec spec;
  GtkWidget* window = nullptr;  // null once destroyed
  WebKitWebView* view = nullptr;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners;  // event -> listener ids
  // The last button press on the web view, for start_dragging.
  bool has_press = false;
  guint press_button = 0;
  gint press_x = 0, press_y = 0;
  guint32 press_time = 0;
  int width = 0, height = 0;
  bool maximized = false;
  std::string held_page;  // the page of a hidden window, not loaded yet (see ShellState::hold_hidden_pages)
};

struct ShellState : std::enable_shared_from_this<ShellState> {
  AppContext context;
  SetupHook setup;
  CommandHandler handler;
  std::optional<StoreFacilitySettings> store_settings;
  std::optional<OpenerFacilitySettings> opener;
  BuildOptions options;
  Application* app = nullptr;

  WebKitWebContext* web_context = nullptr;
  std::map<std::string, std::unique_ptr<WindowState>, std::less<>> windows;
  int open_windows = 0;
  // While a window shown at start has not loaded its page, hidden windows wait with theirs: their web
  // processes and scripts would otherwise compete with the first painted frame.
  bool hold_hidden_pages = false;
  std::unique_ptr<StoreRegistry> stores;
  guint autosave_source = 0;
  std::uint64_t next_listener_id = 1;
  std::shared_ptr<AppHandle> app_handle;

  // Guarded by mutex: whether the event loop still takes posted work, and what to run when it ends (the
  // answers of open save dialogs, so that a waiting task never hangs).
  std::mutex mutex;
  bool loop_ended = false;
  std::vector<std::function<void()>> on_loop_end;

  bool post(std::function<void()> fn);
  WindowState* window_of(std::string_view label);
  // Sends an event with a JSON payload to the pages that listen for it (all windows, or only `only`).
  void emit(std::string_view event, const std::string& payload_json, WindowState* only = nullptr);
  // Decides and runs one call from a page.
  void handle_call(WindowState& w, const std::string& name, std::string args, std::shared_ptr<Reply> reply);
  // Runs a facility operation; false when the facility has no such operation.
  bool run_facility(WindowState& w, std::string_view facility, std::string_view op, const std::string& args,
                    const std::shared_ptr<Reply>& reply);
  // Starts loading the pages that hidden windows hold back.
  void load_held_pages();
  void schedule_autosave();
  void save_stores(const char* when);
};

// Shows the save-file dialog, transient for and modal to `owner` (may be null), in the user's documents
// folder (else home) with a CSV filter and the proposed name, and calls `done` on the main thread with the
// choice. While one is open, a further request brings it forward and is answered as dismissed. Main thread
// only.
void show_save_dialog(GtkWindow* owner, const std::string& default_name,
                      std::function<void(SaveDialogResult)> done);

// The web view's script-dialog handler: alert and confirm become message boxes of the window `data`
// (a WindowState) that answer the page when closed; other kinds keep WebKit's own.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data);

}  // namespace qd::shell
