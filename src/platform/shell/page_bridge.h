#pragma once
// Internal to the GTK shell: what the windows and the web context take from the page bridge. Main thread
// only; the app handle itself may be used from any thread.
#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/shell/shell_state.h"

namespace qd::shell {

// Whether `uri` is one of the app's own pages.
bool is_app_page(const char* uri);
// The address of the app's page at `page`, a path in the page assets.
std::string page_uri(std::string_view page);

// The handle through which the commands reach the application.
std::shared_ptr<AppHandle> make_app_handle(std::weak_ptr<ShellState> state);

// A new content manager for the web view of `w`: it puts the bridge script into the app's pages and hands
// their calls to the shell. The caller owns the reference.
WebKitUserContentManager* new_bridge_content_manager(WindowState& w);

// The web context's handler of the qd:// scheme (`data` is the ShellState): the page assets, nothing else.
void on_page_request(WebKitURISchemeRequest* request, gpointer data);

}  // namespace qd::shell
