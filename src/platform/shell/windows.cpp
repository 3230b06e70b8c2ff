// The application and its windows: the event loop, each window with its web view (created from its settings,
// shown, closed, resized), the splash hand-over that holds hidden windows' pages back, and the web context.
#include "platform/shell/shell.h"

#include <algorithm>
#include <iostream>

#include <glib-unix.h>

#include "platform/shell/page_bridge.h"
#include "platform/shell/shell_state.h"

namespace qd::shell {
namespace {

// Only the app's own pages load in its web views; new windows and downloads never happen.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* req = webkit_navigation_action_get_request(nav);
      const char* uri = webkit_uri_request_get_uri(req);
      if (is_app_page(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // What the view cannot show would become a download into the user's folders: nothing of the page is
      // meant to be saved that way.
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean on_view_close(WebKitWebView*, gpointer data) {
  auto* w = static_cast<WindowState*>(data);
  if (w->window) gtk_widget_destroy(w->window);
  return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<WindowState*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    w->has_press = true;
    w->press_button = event->button;
    w->press_x = static_cast<gint>(event->x_root);
    w->press_y = static_cast<gint>(event->y_root);
    w->press_time = event->time;
  }
  return FALSE;
}

/**
 * Whether the machine has a GPU render node. Without one, the web view's GL compositing runs on Mesa's
 * software rasteriser, and every frame then costs more than painting the page without layers: a long
 * results list scrolls at half the display's pace and idles at three times the CPU.
 */
bool has_gpu_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (!found) {
    const char* name = g_dir_read_name(dir);
    if (!name) break;
    found = g_str_has_prefix(name, "renderD");
  }
  g_dir_close(dir);
  return found;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<WindowState*>(data);
  // A new document has none of the old one's subscriptions.
  if (event == WEBKIT_LOAD_COMMITTED) w->listeners.clear();
  if (event == WEBKIT_LOAD_FINISHED && w->spec.visible) w->shell->load_held_pages();
}

void notify_resize(WindowState& w) {
  if (!w.window) return;
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  bool maximized = gtk_window_is_maximized(GTK_WINDOW(w.window));
  if (width == w.width && height == w.height && maximized == w.maximized) return;
  w.width = width;
  w.height = height;
  w.maximized = maximized;
  int scale = gtk_widget_get_scale_factor(w.window);
  w.shell->emit(
      "qd://resize",
      "{\"width\":" + std::to_string(width * scale) + ",\"height\":" + std::to_string(height * scale) + "}",
      &w);
}

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  notify_resize(*static_cast<WindowState*>(data));
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
  notify_resize(*static_cast<WindowState*>(data));
  return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<WindowState*>(data);
  w->window = nullptr;
  w->view = nullptr;
  w->listeners.clear();
  // A splash closed before its page loaded lets the hidden windows load theirs now.
  if (w->spec.visible) w->shell->load_held_pages();
  if (--w->shell->open_windows == 0) gtk_main_quit();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* state = static_cast<ShellState*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state->options.automation_name.c_str());
  const auto& v = state->context.product.version;
  webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                      static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     auto* w = static_cast<ShellState*>(d)->window_of("main");
                     return w ? w->view : nullptr;
                   }),
                   state);
}

GdkPixbuf* pixbuf_from_png(std::span<const std::uint8_t> png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// Creates the window and its web view and starts loading its page; an error text when it cannot.
std::expected<void, std::string> create_window(ShellState& state, WindowState& w) {
  const WindowSpec& spec = w.spec;
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!win) return std::unexpected("cannot create the window " + spec.label);
  GtkWindow* gw = GTK_WINDOW(win);
  gtk_window_set_title(gw, spec.title.c_str());
  gtk_window_set_default_size(gw, spec.width, spec.height);
  gtk_window_set_decorated(gw, spec.decorations);
  gtk_window_set_resizable(gw, spec.resizable);
  gtk_window_set_keep_above(gw, spec.always_on_top);
  gtk_window_set_keep_below(gw, spec.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(gw, spec.skip_taskbar);
  gtk_window_set_accept_focus(gw, spec.focusable);
  gtk_window_set_focus_on_map(gw, spec.focus);
  gtk_window_set_deletable(gw, spec.closable);
  if (spec.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  if (spec.maximized) gtk_window_maximize(gw);
  if (spec.fullscreen) gtk_window_fullscreen(gw);
  GdkScreen* screen = gtk_widget_get_screen(win);
  if (spec.transparent && gdk_screen_is_composited(screen)) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, rgba);
    gtk_widget_set_app_paintable(win, TRUE);
  }

  WebKitUserContentManager* ucm = new_bridge_content_manager(w);

  const bool automated = state.options.automation && spec.label == "main";
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context,
                                            "user-content-manager", ucm, "is-controlled-by-automation",
                                            automated ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  if (!view) {
    gtk_widget_destroy(win);
    return std::unexpected("cannot create the web view of the window " + spec.label);
  }
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  static const bool gpu = has_gpu_render_node();  // the machine's, the same for every window
  if (!gpu)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &w);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &w);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &w);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &w);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));

  g_signal_connect(win, "destroy", G_CALLBACK(on_window_destroy), &w);
  g_signal_connect(win, "configure-event", G_CALLBACK(on_configure), &w);
  g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state), &w);
  w.window = win;
  w.view = view;
  ++state.open_windows;
  gtk_window_get_size(gw, &w.width, &w.height);

  if (state.hold_hidden_pages && !spec.visible)
    w.held_page = page_uri(spec.page);
  else
    webkit_web_view_load_uri(view, page_uri(spec.page).c_str());
  gtk_widget_show(GTK_WIDGET(view));
  if (spec.visible) gtk_widget_show(win);
  return {};
}

}  // namespace

// ---- ShellState

bool ShellState::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex);
    if (loop_ended) return false;
  }
  auto* boxed = new std::function<void()>(std::move(fn));
  // Always through an idle source, so the work runs on the thread that runs the loop and never inline on a
  // worker that happens to win the context.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  return true;
}

void ShellState::load_held_pages() {
  hold_hidden_pages = false;
  for (auto& [label, w] : windows) {
    if (w->held_page.empty() || !w->view) continue;
    webkit_web_view_load_uri(w->view, w->held_page.c_str());
    w->held_page.clear();
  }
}

WindowState* ShellState::window_of(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() || !it->second->window ? nullptr : it->second.get();
}
bool post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  return true;
}

// ---- WindowHandle

bool WindowHandle::close() const {
  auto state = state_.lock();
  if (!state) return false;
  return state->post([state, label = label_] {
    if (auto* w = state->window_of(label)) gtk_widget_destroy(w->window);
  });
}

bool WindowHandle::show() const {
  auto state = state_.lock();
  if (!state) return false;
  return state->post([state, label = label_] {
    if (auto* w = state->window_of(label)) {
      state->load_held_pages();
      gtk_widget_show_all(w->window);
      gtk_window_present(GTK_WINDOW(w->window));
    }
  });
}

// ---- Application

Application::Application(std::shared_ptr<ShellState> state) : state_(std::move(state)) {
  state_->app = this;
}

Application::~Application() = default;

std::optional<WindowHandle> Application::get_window(std::string_view label) {
  if (!state_->window_of(label)) return std::nullopt;
  return WindowHandle(state_, std::string(label));
}

bool Application::post(std::function<void()> fn) {
  return state_->post(std::move(fn));
}

std::shared_ptr<AppHandle> Application::handle() const {
  return state_->app_handle;
}

int Application::run() {
  ShellState& s = *state_;
  auto end_loop = [&] {
    std::vector<std::function<void()>> pending;
    {
      std::lock_guard lock(s.mutex);
      s.loop_ended = true;
      pending.swap(s.on_loop_end);
    }
    for (auto& fn : pending) fn();
  };
  s.hold_hidden_pages = std::ranges::any_of(s.context.settings.windows,
                                             [](const WindowSpec& spec) { return spec.create && spec.visible; });
  for (const auto& spec : s.context.settings.windows) {
    if (!spec.create) continue;
    auto w = std::make_unique<WindowState>();
    w->shell = &s;
    w->spec = spec;
    auto* raw = w.get();
    s.windows.emplace(spec.label, std::move(w));
    if (auto r = create_window(s, *raw); !r) {
      std::cerr << "qd-nimbrel: failed to set up the application: " << r.error() << "\n";
      end_loop();
      return 101;
    }
  }
  if (s.setup) {
    if (auto r = s.setup(*this); !r) {
      std::cerr << "qd-nimbrel: failed to set up the application: " << r.error() << "\n";
      end_loop();
      return 101;
    }
  }
  // A session that ends (logout, kill) ends the loop like the last window would, so the stores are saved.
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal,
        +[](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  if (s.open_windows > 0) gtk_main();
  end_loop();
  s.save_stores("at exit");
  return 0;
}

// ---- Builder

Builder::Builder() = default;
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::store_facility(StoreFacilitySettings settings) {
  store_ = std::move(settings);
  return *this;
}
Builder& Builder::opener_facility(OpenerFacilitySettings settings) {
  opener_ = settings;
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
Builder& Builder::options(BuildOptions options) {
  options_ = std::move(options);
  return *this;
}

std::expected<std::unique_ptr<Application>, std::string> Builder::build(AppContext context) {
  // The window class and the program name follow the identifier, so desktops match the windows to the
  // installed .desktop file.
  g_set_prgname(context.settings.identifier.c_str());
  g_set_application_name(context.settings.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  gdk_set_program_class(context.settings.identifier.c_str());  // after init, which derives its own

  auto state = std::make_shared<ShellState>();
  state->context = std::move(context);
  state->setup = std::move(setup_);
  state->handler = std::move(handler_);
  state->store_settings = std::move(store_);
  state->opener = opener_;
  state->options = std::move(options_);
  state->app_handle = make_app_handle(state);
  if (state->store_settings)
    state->stores =
        std::make_unique<StoreRegistry>(app_data_folder(state->context.settings.identifier),
                                        state->store_settings->sealer, state->store_settings->on_set_aside);

  if (GdkPixbuf* icon = pixbuf_from_png(state->context.default_window_icon_png)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }

  // Nothing of the page is kept on disk: the page keeps its data through the store facility only.
  state->web_context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(state->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(state->web_context, "qd", on_page_request, state.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(state->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "qd");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "qd");
  if (state->options.automation) {
    webkit_web_context_set_automation_allowed(state->web_context, TRUE);
    g_signal_connect(state->web_context, "automation-started", G_CALLBACK(on_automation_started),
                     state.get());
  }
  return std::unique_ptr<Application>(new Application(std::move(state)));
}

}  // namespace qd::shell
