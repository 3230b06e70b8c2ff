// The page bridge: the script every page of the app gets, the page's calls through it (read, checked,
// answered on the main thread), the events sent to the pages, and the qd:// scheme that serves the pages
// from the compiled-in assets.
#include "platform/shell/page_bridge.h"

#include <atomic>
#include <future>

#include "platform/shell/page_message.h"
#include "platform/shell/shell_state.h"

namespace qd::shell {
std::span<const std::uint8_t> bridge_script();

namespace {

constexpr std::string_view kPageOrigin = "qd://localhost/";

// The application as the commands see it: safe from any thread, harmless once the shell has gone.
class ShellAppHandle final : public AppHandle {
 public:
  explicit ShellAppHandle(std::weak_ptr<ShellState> state) : state_(std::move(state)) {}

  void emit(std::string_view event, std::string payload_json) override {
    auto state = state_.lock();
    if (!state) return;
    state->post([state, event = std::string(event), payload = std::move(payload_json)] {
      state->emit(event, payload);
    });
  }

  SaveDialogResult pick_save_path(std::string default_name) override {
    const SaveDialogResult closing = std::unexpected(std::string("the application is closing"));
    auto state = state_.lock();
    if (!state) return closing;
    auto promise = std::make_shared<std::promise<SaveDialogResult>>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto finish = [promise, answered](SaveDialogResult r) {
      if (!answered->exchange(true)) promise->set_value(std::move(r));
    };
    {
      std::lock_guard lock(state->mutex);
      if (state->loop_ended) return closing;
      state->on_loop_end.push_back([finish, closing] { finish(closing); });
    }
    auto result = promise->get_future();
    std::weak_ptr<ShellState> weak = state;
    if (!state->post([weak, default_name = std::move(default_name), finish] {
          auto live = weak.lock();
          WindowState* main = live ? live->window_of("main") : nullptr;
          show_save_dialog(main ? GTK_WINDOW(main->window) : nullptr, default_name, finish);
        }))
      finish(closing);
    return result.get();
  }

 private:
  std::weak_ptr<ShellState> state_;
};

// The Reply of one page call: answers the web view's Promise on the main thread, from whatever thread the
// command answers.
std::shared_ptr<Reply> make_reply(ShellState& shell, WebKitScriptMessageReply* message_reply,
                                  JSCContext* js) {
  webkit_script_message_reply_ref(message_reply);
  g_object_ref(js);
  std::weak_ptr<ShellState> weak = shell.weak_from_this();
  return std::make_shared<Reply>([weak, message_reply, js](bool ok, std::string body) {
    auto answer = [message_reply, js, ok, body = std::move(body)] {
      if (ok) {
        JSCValue* value = jsc_value_new_string(js, body.c_str());
        webkit_script_message_reply_return_value(message_reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(message_reply, page_error_text(body).c_str());
      }
      webkit_script_message_reply_unref(message_reply);
      g_object_unref(js);
    };
    if (auto state = weak.lock()) state->post(std::move(answer));
  });
}

// A script string as a JSON string literal: jsc_value_to_string would stop at the first NUL character and
// jsc_value_to_string_as_bytes at the first lone surrogate; the literal escapes both and keeps the rest.
std::string js_string_literal(JSCValue* value) {
  char* literal = jsc_value_to_json(value, 0);
  std::string out(literal ? literal : "");
  g_free(literal);
  return out;
}

PageMessage read_page_message(JSCValue* message) {
  PageMessage out;
  JSCValue* name = jsc_value_object_get_property(message, "name");
  if (name && jsc_value_is_string(name)) out.name_json = js_string_literal(name);
  if (name) g_object_unref(name);
  JSCValue* args = jsc_value_object_get_property(message, "args");
  if (!args || jsc_value_is_undefined(args)) {
    out.args = PageMessage::Args::missing;
  } else if (jsc_value_is_string(args)) {
    out.args = PageMessage::Args::text;
    out.args_json = js_string_literal(args);
  } else {
    out.args = PageMessage::Args::other;
  }
  if (args) g_object_unref(args);
  return out;
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                   gpointer data) {
  auto* w = static_cast<WindowState*>(data);
  auto call_reply = make_reply(*w->shell, reply, jsc_value_get_context(message));
  if (!jsc_value_is_object(message)) {
    call_reply->reject("Invalid page call");
    return TRUE;
  }
  auto call = check_page_message(read_page_message(message));
  if (!call) {
    call_reply->reject(call.error());
    return TRUE;
  }
  w->shell->handle_call(*w, call->name, std::move(call->args), call_reply);
  return TRUE;
}

}  // namespace

bool is_app_page(const char* uri) {
  return uri && std::string_view(uri).starts_with(kPageOrigin);
}

std::string page_uri(std::string_view page) {
  while (page.starts_with('/')) page.remove_prefix(1);
  return std::string(kPageOrigin) + std::string(page);
}

std::shared_ptr<AppHandle> make_app_handle(std::weak_ptr<ShellState> state) {
  return std::make_shared<ShellAppHandle>(std::move(state));
}

WebKitUserContentManager* new_bridge_content_manager(WindowState& w) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  auto script_bytes = bridge_script();
  std::string script(reinterpret_cast<const char*>(script_bytes.data()), script_bytes.size());
  const char* allow[] = {"qd://*/*", nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "invoke", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::invoke", G_CALLBACK(on_invoke), &w);
  return ucm;
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<ShellState*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!is_app_page(uri) && std::string_view(uri ? uri : "") != "qd://localhost") {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto served = serve_page_request(state->context.assets, path ? path : "");
  if (!served) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto* bytes_owner = new std::vector<std::uint8_t>(std::move(served->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_owner->data(), bytes_owner->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes_owner);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, served->media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->media_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void ShellState::emit(std::string_view event, const std::string& payload_json, WindowState* only) {
  for (auto& [label, w] : windows) {
    if (only && w.get() != only) continue;
    if (!w->view) continue;
    auto it = w->listeners.find(event);
    if (it == w->listeners.end() || it->second.empty()) continue;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&b, "{sv}", "event", g_variant_new_string(std::string(event).c_str()));
    g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    webkit_web_view_call_async_javascript_function(
        w->view, "if (window.__qd_emit) window.__qd_emit(event, payload);", -1, g_variant_builder_end(&b),
        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void ShellState::handle_call(WindowState& w, const std::string& name, std::string args,
                             std::shared_ptr<Reply> reply) {
  const char* uri = w.view ? webkit_web_view_get_uri(w.view) : nullptr;
  const CallSource source{w.spec.label, w.spec.label, is_app_page(uri)};
  try {
    if (auto facility = split_facility_call(name)) {
      if (!context.access.allows(facility->first, facility->second, source)) {
        reply->reject("Command " + name + " not allowed by ACL");
        return;
      }
      if (!run_facility(w, facility->first, facility->second, args, reply))
        reply->reject("Command " + name + " not found");
      return;
    }
    if (!AccessTable::allows_own_command(source)) {
      reply->reject("Command " + name + " not allowed by ACL");
      return;
    }
    PageCall call{name, std::move(args), w.spec.label, app_handle, reply};
    if (!handler || !handler(std::move(call))) reply->reject("Command " + name + " not found");
  } catch (const std::exception& e) {
    reply->reject(e.what());
  }
}

}  // namespace qd::shell
