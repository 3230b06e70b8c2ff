// The page's alert and confirm as dialog windows of the application's own, instead of WebKit's box drawn
// inside the page. They run without a nested main loop, so the window beneath keeps repainting.
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/shell/shell_state.h"

namespace qd::shell {
namespace {

struct OpenScriptDialog {
  WebKitScriptDialog* dialog;
  WebKitWebView* view;  // held until the dialog is answered: WebKit's answer reaches into the view
  bool confirm;
};

#if QD_TEST_SEAMS
// Test builds: when QD_NIMBREL_TEST_DIALOG_LOG names a file, each dialog shown adds one JSON line there, so
// the end-to-end tests can read a text that X does not show them.
void record_for_tests(const char* type, const char* title, const char* message) {
  const char* path = std::getenv("QD_NIMBREL_TEST_DIALOG_LOG");
  if (!path || !*path) return;
  nlohmann::json line = {{"type", type}, {"title", title}, {"message", message}};
  std::ofstream(path, std::ios::app) << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                     << "\n";
}
#endif

void on_script_dialog_response(GtkDialog* box, gint response, gpointer data) {
  auto* open = static_cast<OpenScriptDialog*>(data);
  if (open->confirm) webkit_script_dialog_confirm_set_confirmed(open->dialog, response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(box));
}

// Every way the box goes (an answer, its owner closing) answers the page once.
void on_script_dialog_destroy(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenScriptDialog*>(data);
  webkit_script_dialog_close(open->dialog);
  webkit_script_dialog_unref(open->dialog);
  g_object_unref(open->view);
  delete open;
}

}  // namespace

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  auto* w = static_cast<WindowState*>(data);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWindow* owner = w->window ? GTK_WINDOW(w->window) : nullptr;
  // The text is shown as it is: a message box takes no markup unless asked to.
  GtkWidget* box = gtk_message_dialog_new(
      owner, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
      "%s", webkit_script_dialog_get_message(dialog));
  WindowState* main = w->shell->window_of("main");
  const char* title = main ? gtk_window_get_title(GTK_WINDOW(main->window)) : nullptr;
  if (!title && owner) title = gtk_window_get_title(owner);
  gtk_window_set_title(GTK_WINDOW(box), title ? title : "");
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);

  webkit_script_dialog_ref(dialog);
  g_object_ref(view);
  auto* open = new OpenScriptDialog{dialog, view, confirm};
  g_signal_connect(box, "response", G_CALLBACK(on_script_dialog_response), open);
  g_signal_connect(box, "destroy", G_CALLBACK(on_script_dialog_destroy), open);
#if QD_TEST_SEAMS
  record_for_tests(confirm ? "confirm" : "alert", title ? title : "",
                   webkit_script_dialog_get_message(dialog));
#endif
  gtk_widget_show(box);
  return TRUE;
}

}  // namespace qd::shell
