#pragma once
// The bodies behind the task commands, built by the accounts, scan and deletion folders and installed by
// the application at start. A body that is not installed answers "{command} is not available in this
// build". Bodies run on worker threads and may block.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "platform/runtime/error.h"
#include "platform/shell/page_call.h"

namespace qd::commands {

struct Bodies {
  // start_scan: app, provider, authData (none when the page held no record), selectedItems (SelectionKey
  // texts, unparsed), scanMode. Sends its events through `app` before it returns.
  std::function<Result<void>(std::shared_ptr<shell::AppHandle> app, std::string provider,
                             std::optional<StorageData> auth_data, std::vector<std::string> selected_items,
                             std::string scan_mode)>
      run_scan;
  // fetch_cloud_items: provider, folderId (none for the root), storageData. Gives the items and the
  // record the listing used (renewed or as given).
  std::function<Result<CloudItemsReply>(std::string provider, std::optional<std::string> folder_id,
                                        StorageData storage_data)>
      list_cloud_folder;
  // delete_items: app, provider, authData, items (ids). Gives the number deleted; a run cut short sends
  // which ids it deleted through `app` before it returns.
  std::function<Result<std::uint64_t>(std::shared_ptr<shell::AppHandle> app, std::string provider,
                                      std::optional<StorageData> auth_data, std::vector<std::string> items)>
      delete_items_body;
  // connect_access_key_provider: provider, accessKeyId, secretKey, region.
  std::function<Result<StorageData>(std::string provider, std::string access_key_id, std::string secret_key,
                                    std::string region)>
      connect_access_key;
  // start_redirect_oauth_flow: provider.
  std::function<Result<StorageData>(std::string provider)> run_redirect_oauth_flow;
  // connect_mega_provider: provider, email, password.
  std::function<Result<StorageData>(std::string provider, std::string email, std::string password)>
      connect_mega_provider;
  // init_oauth_flow: provider.
  std::function<Result<DeviceFlowResponse>(std::string provider)> init_oauth_flow;
  // poll_and_fetch_quota: provider, deviceCode.
  std::function<Result<StorageData>(std::string provider, std::string device_code)> poll_and_fetch_quota;
};

// Replaces the installed bodies; calls already running keep the bodies they started with.
void install_bodies(Bodies bodies);
std::shared_ptr<const Bodies> installed_bodies();

// "{command} is not available in this build".
std::string not_available_text(std::string_view command);

}  // namespace qd::commands
