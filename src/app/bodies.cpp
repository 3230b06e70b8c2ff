#include "app/app.h"

#include "auth/connect_access_key.h"
#include "auth/connect_login.h"
#include "auth/device_flow.h"
#include "auth/redirect_flow.h"
#include "browse/browse.h"
#include "commands/bodies.h"
#include "logger/activity_log.h"
#include "platform/shell/browser_opener.h"
#include "records/credentials.h"
#include "scanner/delete_items.h"
#include "scanner/scan.h"

namespace qd::app {

void install_bodies() {
  // A body not set here answers that it is not available in this build.
  commands::Bodies bodies;
  bodies.connect_access_key = auth::connect_access_key;
  bodies.run_redirect_oauth_flow = [](std::string provider) {
    auth::RedirectOptions options;
    options.open_browser = [](const std::string& url) -> Result<void> {
      if (auto opened = shell::open_url_in_browser(url); !opened) return fail(opened.error());
      return {};
    };
    return auth::run_redirect_oauth_flow(std::move(provider), options);
  };
  bodies.init_oauth_flow = [](std::string provider) { return auth::request_device_code(provider); };
  bodies.poll_and_fetch_quota = [](std::string provider, std::string device_code) {
    return auth::poll_device_token(provider, device_code);
  };
  bodies.list_cloud_folder = browse::list_cloud_folder;
  bodies.connect_mega_provider = auth::connect_login;
  bodies.run_scan = [](std::shared_ptr<shell::AppHandle> app, std::string provider,
                       std::optional<StorageData> auth_data, std::vector<std::string> selected_items,
                       std::string scan_mode) {
    return scanner::run_scan(std::move(app), std::move(provider), std::move(auth_data), std::move(selected_items),
                             std::move(scan_mode));
  };
  bodies.delete_items_body = [](std::shared_ptr<shell::AppHandle> app, std::string provider,
                                std::optional<StorageData> auth_data, std::vector<std::string> items) {
    return scanner::delete_items_body(std::move(provider), std::move(auth_data), std::move(items), app.get());
  };
  commands::install_bodies(std::move(bodies));
}

shell::Sealer credential_sealer() {
  return [](std::string_view clear) -> std::expected<std::string, std::string> {
    auto sealed = records::seal_credential_text(clear);
    if (!sealed) return std::unexpected(sealed.error().text);
    return *sealed;
  };
}

shell::SetAsideNotice store_set_aside_notice() {
  return [](const std::filesystem::path& file, const std::filesystem::path& aside, const std::string& why) {
    logger::log_event(logger::kWarn, "App", "Store Unreadable",
                      "The store file " + file.string() + " " + why + "; it was kept as " + aside.string());
  };
}

}  // namespace qd::app
