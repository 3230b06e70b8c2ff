// The facility operations that the page calls: window control, event subscriptions, the key-value store and
// the opener. Each runs on the main thread and answers its call once.
#include <cstdlib>
#include <future>
#include <iostream>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "platform/shell/browser_opener.h"
#include "platform/shell/shell_state.h"

namespace qd::shell {
namespace {

using json = nlohmann::ordered_json;

// Reads one argument of a facility call; the error names the key and the operation.
template <class T>
std::expected<T, std::string> arg(const json& args, const char* key, std::string_view op) {
  auto it = args.find(key);
  if (it == args.end())
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(op) +
                           "`: command " + std::string(op) + " missing required key " + key);
  try {
    return it->get<T>();
  } catch (const std::exception&) {
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(op) +
                           "`: invalid type: " + std::string(it->type_name()));
  }
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_'))
      return false;
  return true;
}

void toggle_maximize(GtkWindow* w) {
  if (gtk_window_is_maximized(w))
    gtk_window_unmaximize(w);
  else
    gtk_window_maximize(w);
}

bool window_operation(WindowState& w, std::string_view op, const std::shared_ptr<Reply>& reply) {
  if (!w.window) {
    reply->reject("the window " + w.spec.label + " is closed");
    return true;
  }
  GtkWindow* gw = GTK_WINDOW(w.window);
  if (op == "minimize") {
    gtk_window_iconify(gw);
  } else if (op == "toggle_maximize") {
    if (w.spec.resizable && w.spec.maximizable) toggle_maximize(gw);
  } else if (op == "internal_toggle_maximize") {
    if (w.spec.resizable && w.spec.maximizable) toggle_maximize(gw);
  } else if (op == "is_maximized") {
    reply->resolve(gtk_window_is_maximized(gw) ? "true" : "false");
    return true;
  } else if (op == "close") {
    gtk_window_close(gw);
  } else if (op == "start_dragging") {
    if (w.has_press) {
      gtk_window_begin_move_drag(gw, static_cast<gint>(w.press_button), w.press_x, w.press_y, w.press_time);
    } else {
      gtk_window_begin_move_drag(gw, 1, 0, 0, GDK_CURRENT_TIME);
    }
  } else {
    return false;
  }
  reply->resolve("null");
  return true;
}

using Launched = std::function<void(std::expected<void, std::string>)>;

// Opens `url` with the system's default handler of its scheme (no shell, no command line); `done` gets the
// outcome on the main thread. Call it on the main thread. Test builds: when QD_NIMBREL_TEST_OPENER names a
// program, that program gets the address as its one argument instead (the tests' stand-in browser).
void launch_default_handler(const std::string& url, Launched done) {
#if QD_TEST_SEAMS
  if (const char* program = std::getenv("QD_NIMBREL_TEST_OPENER"); program && *program) {
    gchar* argv[] = {const_cast<gchar*>(program), const_cast<gchar*>(url.c_str()), nullptr};
    GError* err = nullptr;
    if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err)) {
      done({});
    } else {
      done(std::unexpected(std::string(err ? err->message : "unknown error")));
      if (err) g_error_free(err);
    }
    return;
  }
#endif
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Launched> d(static_cast<Launched*>(data));
        GError* err = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &err)) {
          (*d)({});
        } else {
          (*d)(std::unexpected(std::string(err ? err->message : "unknown error")));
          if (err) g_error_free(err);
        }
      },
      new Launched(std::move(done)));
}

}  // namespace

std::expected<void, std::string> open_url_in_browser(const std::string& url) {
  struct Job {
    std::string url;
    std::promise<std::expected<void, std::string>> outcome;
  };
  auto* job = new Job{url, {}};
  auto outcome = job->outcome.get_future();
  g_main_context_invoke(
      nullptr,
      +[](gpointer data) -> gboolean {
        std::unique_ptr<Job> j(static_cast<Job*>(data));
        auto promise = std::make_shared<std::promise<std::expected<void, std::string>>>(std::move(j->outcome));
        launch_default_handler(j->url, [promise](std::expected<void, std::string> launched) {
          promise->set_value(std::move(launched));
        });
        return G_SOURCE_REMOVE;
      },
      job);
  if (outcome.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    return std::unexpected(std::string("the desktop did not answer the request to open the address"));
  return outcome.get();
}

bool ShellState::run_facility(WindowState& w, std::string_view facility, std::string_view op,
                              const std::string& args_text, const std::shared_ptr<Reply>& reply) {
  json args = json::parse(args_text, nullptr, false);
  if (args.is_discarded() || !args.is_object()) args = json::object();
  auto fail = [&](std::string text) {
    reply->reject(std::move(text));
    return true;
  };

  if (facility == "window") return window_operation(w, op, reply);

  if (facility == "event") {
    if (op == "listen") {
      auto event = arg<std::string>(args, "event", op);
      if (!event) return fail(event.error());
      if (!valid_event_name(*event))
        return fail(
            "invalid args `event` for command `listen`: Event name must include only "
            "alphanumeric characters, `-`, `/`, `:` and `_`.");
      std::uint64_t id = next_listener_id++;
      w.listeners[*event].insert(id);
      reply->resolve(std::to_string(id));
      return true;
    }
    if (op == "unlisten") {
      auto event = arg<std::string>(args, "event", op);
      if (!event) return fail(event.error());
      auto id = arg<std::uint64_t>(args, args.contains("id") ? "id" : "eventId", op);
      if (!id) return fail(id.error());
      if (auto it = w.listeners.find(*event); it != w.listeners.end()) it->second.erase(*id);
      reply->resolve("null");
      return true;
    }
    return false;
  }

  if (facility == "store" && stores) {
    if (op == "load") {
      auto path = arg<std::string>(args, "path", op);
      if (!path) return fail(path.error());
      auto rid = stores->load(*path);
      if (!rid) return fail(rid.error());
      reply->resolve(std::to_string(*rid));
      return true;
    }
    if (op == "take_set_aside") {
      // Opens the store like load, so the page learns at start whether its file had to be kept aside.
      auto path = arg<std::string>(args, "path", op);
      if (!path) return fail(path.error());
      auto rid = stores->load(*path);
      if (!rid) return fail(rid.error());
      auto name = stores->find(*rid)->take_set_aside_name();
      reply->resolve(name ? json(*name).dump(-1, ' ', false, json::error_handler_t::replace) : "null");
      return true;
    }
    if (op != "get" && op != "set" && op != "save") return false;
    auto rid = arg<std::uint64_t>(args, "rid", op);
    if (!rid) return fail(rid.error());
    auto store = stores->find(*rid);
    if (!store) return fail("resource id " + std::to_string(*rid) + " is invalid");
    if (op == "save") {
      auto saved = store->save();
      if (!saved) return fail(saved.error());
      reply->resolve("null");
      return true;
    }
    auto key = arg<std::string>(args, "key", op);
    if (!key) return fail(key.error());
    if (op == "get") {
      auto value = store->get(*key);
      json answer = json::array({value ? *value : json(nullptr), value.has_value()});
      reply->resolve(answer.dump(-1, ' ', false, json::error_handler_t::replace));
      return true;
    }
    auto value = args.find("value");
    if (value == args.end()) return fail(arg<json>(args, "value", op).error());
    store->set(*key, *value);
    schedule_autosave();
    reply->resolve("null");
    return true;
  }

  if (facility == "opener" && opener && op == "open_url") {
    auto url = arg<std::string>(args, "url", op);
    if (!url) return fail(url.error());
    std::string with;
    if (auto it = args.find("with"); it != args.end() && it->is_string()) with = it->get<std::string>();
    // The allowed values name no application, so a call that names one is outside the scope.
    if (!with.empty() || !context.access.facility_scope_allows("opener", *url))
      return fail("Not allowed to open url " + *url + (with.empty() ? "" : " with " + with));
    launch_default_handler(*url, [reply](std::expected<void, std::string> launched) {
      if (launched) {
        reply->resolve("null");
      } else {
        reply->reject("Failed to open the address: " + launched.error());
      }
    });
    return true;
  }
  return false;
}

void ShellState::schedule_autosave() {
  if (!store_settings) return;
  if (autosave_source) g_source_remove(autosave_source);
  autosave_source = g_timeout_add(
      static_cast<guint>(store_settings->autosave_delay.count()),
      +[](gpointer data) -> gboolean {
        auto* s = static_cast<ShellState*>(data);
        s->autosave_source = 0;
        s->save_stores("after a change");
        return G_SOURCE_REMOVE;
      },
      this);
}

void ShellState::save_stores(const char* when) {
  if (!stores) return;
  if (autosave_source) {
    g_source_remove(autosave_source);
    autosave_source = 0;
  }
  if (auto r = stores->save_all(); !r)
    std::cerr << "qd-nimbrel: saving the store " << when << " failed: " << r.error() << "\n";
}

}  // namespace qd::shell
