#include "app/app.h"

#if QD_HAVE_COMMANDS
#include "commands/bodies.h"
#endif
#if QD_HAVE_LOGGER
#include "logger/activity_log.h"
#endif
#if QD_HAVE_SCANNER
#include "scanner/delete_items.h"
#include "scanner/scan.h"
#endif
#if QD_HAVE_AUTH
#include "auth/browse.h"
#include "auth/connect_access_key.h"
#include "records/credentials.h"
#include "auth/device_flow.h"
#include "auth/redirect_flow.h"
#endif
#if QD_HAVE_MEGA
#include "services/mega/connect.h"
#endif

namespace qd::shell {
// The shell's opener for the back end (platform/shell/facilities.cpp).
std::expected<void, std::string> open_url_in_browser(const std::string& url);
}  // namespace qd::shell

namespace qd::app {

void install_bodies() {
#if QD_HAVE_COMMANDS
  // A body not set here answers that it is not available in this build.
  commands::Bodies bodies;
#if QD_HAVE_AUTH
  bodies.connect_access_key = auth::connect_access_key;
  bodies.run_redirect_oauth_flow = [](std::string provider) {
    auth::RedirectOptions options;
    options.open_browser = [](const std::string& url) -> Result<void> {
      if (auto opened = shell::open_url_in_browser(url); !opened) return fail(opened.error());
      return {};
    };
    return auth::run_redirect_oauth_flow(std::move(provider), options);
  };
  bodies.init_oauth_flow = auth::init_oauth_flow;
  bodies.poll_and_fetch_quota = auth::poll_and_fetch_quota;
  bodies.list_cloud_folder = auth::list_cloud_folder;
#endif
#if QD_HAVE_MEGA
  bodies.connect_mega_provider = services::mega::connect_mega_provider;
#endif
#if QD_HAVE_SCANNER
  bodies.run_scan = [](std::shared_ptr<shell::AppHandle> app, std::string provider,
                       std::optional<StorageData> auth_data, std::vector<std::string> selected_items,
                       std::string scan_mode) {
    return scanner::run_scan(std::move(app), std::move(provider), std::move(auth_data), std::move(selected_items),
                             std::move(scan_mode));
  };
  bodies.delete_items_body = [](std::string provider, std::optional<StorageData> auth_data,
                                std::vector<std::string> items) {
    return scanner::delete_items_body(std::move(provider), std::move(auth_data), std::move(items));
  };
#endif
  commands::install_bodies(std::move(bodies));
#endif
}

shell::Sealer credential_sealer() {
#if QD_HAVE_AUTH
  return [](std::string_view clear) -> std::expected<std::string, std::string> {
    auto sealed = records::seal_credential_text(clear);
    if (!sealed) return std::unexpected(sealed.error().text);
    return *sealed;
  };
#else
  return {};
#endif
}

shell::SetAsideNotice store_set_aside_notice() {
#if QD_HAVE_LOGGER
  return [](const std::filesystem::path& file, const std::filesystem::path& aside, const std::string& why) {
    logger::log_event(logger::kWarn, "App", "Store Unreadable",
                      "The store file " + file.string() + " " + why + "; it was kept as " + aside.string());
  };
#else
  return {};
#endif
}

}  // namespace qd::app
