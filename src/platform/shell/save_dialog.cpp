// The save-file dialog of the log export: a GTK file chooser window of the application's own, so it can
// belong to the main window and be brought forward while it is open.
#include <gtk/gtk.h>

#include "platform/shell/shell_state.h"

namespace qd::shell {
namespace {

GtkWidget* g_open_dialog = nullptr;  // the one open save dialog; main thread only

struct PendingSave {
  std::function<void(SaveDialogResult)> done;
  std::optional<std::string> chosen;
};

// The user's documents folder when one is set and exists, else home: never the process's working folder.
std::string start_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents && *documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingSave*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      pending->chosen = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Every way the dialog goes (an answer, its owner closing) answers the request once.
void on_destroy(GtkWidget*, gpointer data) {
  std::unique_ptr<PendingSave> pending(static_cast<PendingSave*>(data));
  g_open_dialog = nullptr;
  pending->done(std::move(pending->chosen));
}

}  // namespace

void show_save_dialog(GtkWindow* owner, const std::string& default_name,
                      std::function<void(SaveDialogResult)> done) {
  if (g_open_dialog) {
    gtk_window_present(GTK_WINDOW(g_open_dialog));
    done(std::optional<std::string>{});
    return;
  }
  // No title of its own: the desktop shows the application's name.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, owner, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  if (!dialog) {
    done(std::unexpected(std::string("the save dialog cannot be shown")));
    return;
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, start_folder().c_str());
  gtk_file_chooser_set_current_name(chooser, default_name.c_str());
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "CSV Files");
  gtk_file_filter_add_pattern(filter, "*.csv");
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference

  auto* pending = new PendingSave{std::move(done), std::nullopt};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), pending);
  g_open_dialog = dialog;
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace qd::shell
