#include "auth/browse.h"

#include <algorithm>
#include <numeric>

#include "requests/paging.h"
#include "records/credentials.h"
#include "auth/display_texts.h"
#include "records/text_utils.h"
#include "requests/throttle.h"
#include "auth/token_refresh.h"
#include "scanner/provider_key.h"
#include "services/dropbox/browse.h"
#include "services/google_drive/browse.h"
#include "services/mega/browse.h"
#include "services/nextcloud/browse.h"
#include "services/onedrive/browse.h"
#include "services/pcloud/browse.h"

namespace qd::auth {
namespace {

constexpr std::string_view kEmDash = "\u2014";

Result<std::vector<CloudItem>> list_nextcloud(std::string_view token,
                                              const std::optional<std::string>& folder_id) {
  const auto packed = records::read_packed_credential(token);
  if (!packed) return fail("Invalid Nextcloud token");
  return services::nextcloud::list_nextcloud_folder({packed->first, packed->middle, packed->last}, folder_id);
}

// The reply's record: the refreshed one sealed when a token changed, else the incoming one with its
// texts exactly as they came.
Result<StorageData> record_for_reply(const StorageData& incoming, const StorageData& opened,
                                     StorageData used) {
  if (used.access_token == opened.access_token && used.refresh_token == opened.refresh_token) {
    used.access_token = incoming.access_token;
    used.refresh_token = incoming.refresh_token;
    return used;
  }
  return records::seal_record_credentials(std::move(used));
}

}  // namespace

BrowseService browse_service(std::string_view provider) {
  const std::string key = records::unicode_lower(provider);
  using scanner::contains;
  if (scanner::names_google_cloud_storage(key)) return BrowseService::none;
  if (contains(key, "google") || contains(key, "gdrive")) return BrowseService::google_drive;
  if (contains(key, "onedrive")) return BrowseService::onedrive;
  if (contains(key, "dropbox")) return BrowseService::dropbox;
  if (contains(key, "nextcloud")) return BrowseService::nextcloud;
  if (contains(key, "mega")) return BrowseService::mega;
  if (contains(key, "pcloud")) return BrowseService::pcloud;
  return BrowseService::none;
}

void sort_cloud_items(std::vector<CloudItem>& items) {
  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (const auto& item : items) keys.push_back(records::unicode_lower(item.name));
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // std::string compares as unsigned bytes, so UTF-8 texts order by code point. Equal keys keep the
  // reply's order through the index (std::stable_sort trips a deprecation inside libstdc++ 12 for clang).
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    if (items[a].is_folder != items[b].is_folder) return items[a].is_folder;
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return a < b;
  });
  std::vector<CloudItem> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

void fill_size_texts(std::vector<CloudItem>& items) {
  for (auto& item : items)
    item.size = item.is_folder ? std::string(kEmDash) : format_size_short(item.size_bytes);
}

Result<CloudItemsReply> list_cloud_folder_with(const BrowseSteps& steps, std::string_view provider,
                                               const std::optional<std::string>& folder_id,
                                               StorageData storage_data) {
  auto opened = records::open_record_credentials(storage_data);
  if (!opened) return std::unexpected(opened.error());
  auto used = steps.refresh(*opened, provider);
  if (!used) return std::unexpected(used.error());
  steps.throttle();

  const std::string& token = used->access_token;
  const requests::NextPagePass next_page = steps.throttle;
  Result<std::vector<CloudItem>> items =
      fail("File listing not supported for provider: " + std::string(provider));
  switch (browse_service(provider)) {
    case BrowseService::google_drive:
      items = services::google_drive::list_folder(token, folder_id, next_page);
      break;
    case BrowseService::onedrive:
      items = services::onedrive::list_folder(token, folder_id, next_page);
      break;
    case BrowseService::dropbox:
      items = services::dropbox::list_folder(token, folder_id, next_page);
      break;
    case BrowseService::nextcloud:
      items = list_nextcloud(token, folder_id);
      break;
    case BrowseService::pcloud:
      items = services::pcloud::list_folder(token, folder_id);
      if (items) {
        for (auto& item : *items) item.modified = convert_http_date(item.modified);
      }
      break;
    case BrowseService::mega:
      items = services::mega::list_mega_folder(token, folder_id);
      break;
    case BrowseService::none:
      break;
  }
  if (!items) return std::unexpected(items.error());

  fill_size_texts(*items);
  sort_cloud_items(*items);
  auto record = record_for_reply(storage_data, *opened, std::move(*used));
  if (!record) return std::unexpected(record.error());
  return CloudItemsReply{std::move(*items), std::move(*record)};
}

Result<CloudItemsReply> list_cloud_folder(std::string provider, std::optional<std::string> folder_id,
                                          StorageData storage_data) {
  static const BrowseSteps kProductSteps{refresh_oauth_token, [] { requests::throttle_api_request(); }};
  return list_cloud_folder_with(kProductSteps, provider, folder_id, std::move(storage_data));
}

}  // namespace qd::auth
