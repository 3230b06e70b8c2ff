// The yardstick of startup_bench: the least a GTK 3 + WebKitGTK 4.1 program does to show a page. One window
// the size of the app's splash, one web view with the app's rendering choice, one word of text (so that its
// first painted frame can be told from an empty window, as the app's splash image can).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// The app leaves GL compositing off on machines without a GPU render node; so does the yardstick, or the
// two would not render the same way.
bool has_gpu_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) found = true;
  }
  g_dir_close(dir);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 620, 350);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_unref(context);
  if (!has_gpu_render_node())
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, "<!doctype html><html><body><p>blank</p></body></html>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
