#include "browse/browse.h"

#include <algorithm>
#include <numeric>

#include "auth/token_refresh.h"
#include "records/credentials.h"
#include "records/display_texts.h"
#include "records/text_utils.h"
#include "requests/paging.h"
#include "requests/throttle.h"
#include "services/name_rules.h"
#include "services/table.h"

namespace qd::browse {
namespace {

constexpr std::string_view kEmDash = "\u2014";

using services::Match;
using services::Service;

// The first rule that matches picks the listing. Google Cloud Storage comes first: its key must never
// reach the Drive API, and it has no listing of its own.
constexpr services::NameRule kBrowseRules[] = {
    {Match::google_cloud_storage, "", Service::gcs},
    {Match::contains, "google", Service::google_drive},
    {Match::contains, "gdrive", Service::google_drive},
    {Match::contains, "onedrive", Service::onedrive},
    {Match::contains, "dropbox", Service::dropbox},
    {Match::contains, "nextcloud", Service::nextcloud},
    {Match::contains, "mega", Service::mega},
    {Match::contains, "pcloud", Service::pcloud},
};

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

std::optional<Service> browse_service(std::string_view provider) {
  const auto service = services::pick(kBrowseRules, records::unicode_lower(provider));
  if (!service || !services::operations(*service).account.browse) return std::nullopt;
  return service;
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
    item.size = item.is_folder ? std::string(kEmDash) : records::format_size_short(item.size_bytes);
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
  if (const auto service = browse_service(provider)) {
    items = services::operations(*service).account.browse(token, folder_id, next_page);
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
  static const BrowseSteps kProductSteps{auth::refresh_oauth_token, [] { requests::throttle_api_request(); }};
  return list_cloud_folder_with(kProductSteps, provider, folder_id, std::move(storage_data));
}

}  // namespace qd::browse
