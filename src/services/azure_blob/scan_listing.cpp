#include "services/azure_blob/scan_listing.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <unordered_set>

#include "platform/ftp/blocking_task.h"

namespace qd::services::azure_blob {
namespace {

std::optional<int> number(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The page guard of one listing: a marker the service already sent, or one page too many, ends it.
class Pages {
 public:
  explicit Pages(std::size_t max_pages) : max_pages_(max_pages) {}
  // nullopt when the next page may be read; else why not.
  std::optional<std::string> refuse(const std::string& marker) {
    if (++pages_ >= max_pages_) return "the listing has more than " + std::to_string(max_pages_) + " pages";
    if (!seen_.insert(marker).second) return "the service sent the same page marker twice";
    return std::nullopt;
  }

 private:
  std::size_t max_pages_;
  std::size_t pages_ = 0;
  std::unordered_set<std::string> seen_;
};

Result<void> list_container(const qd::azure::BlobClient& client, const std::string& container,
                            const BlobService& service, std::vector<ScanFile>& files) {
  auto failed = [](std::string text) { return fail("Azure blob list error: " + text); };
  Pages pages(service.max_pages);
  std::optional<std::string> marker;
  for (;;) {
    auto page = client.list_blobs(container, marker, service.page_size);
    if (!page) return fail(page.error().kind, "Azure blob list error: " + page.error().text);
    for (auto& blob : page->blobs) {
      if (blob.name.empty()) continue;
      ScanFile file;
      file.id = container + "|||" + blob.name;
      file.modified = blob.last_modified ? format_last_modified(*blob.last_modified) : std::string();
      file.path = container + "/" + blob.name;
      file.size = blob.content_length.value_or(0);
      file.name = std::move(blob.name);
      files.push_back(std::move(file));
    }
    if (!page->next_marker) return {};
    if (auto refused = pages.refuse(*page->next_marker)) return failed(std::move(*refused));
    marker = std::move(page->next_marker);
  }
}

}  // namespace

std::string format_last_modified(std::string_view text) {
  // "Www, DD Mon YYYY HH:MM:SS GMT", the only form the service sends.
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return {};
  }
  auto day = number(text.substr(5, 2));
  auto year = number(text.substr(12, 4));
  auto hour = number(text.substr(17, 2));
  auto minute = number(text.substr(20, 2));
  auto second = number(text.substr(23, 2));
  unsigned month = 0;
  while (month < kMonths.size() && kMonths[month] != text.substr(8, 3)) ++month;
  if (!day || !year || !hour || !minute || !second || month == kMonths.size() || *hour > 23 || *minute > 59 ||
      *second > 59) {
    return {};
  }
  const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{month + 1},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return {};
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02u-%02d %d:%02d:%02d.0 +00:00:00", *year, month + 1, *day, *hour,
                *minute, *second);
  return out;
}

Result<std::vector<ScanFile>> list_azure_blobs(std::string_view credential_text, const BlobService& service,
                                               const std::atomic<bool>* cancel) {
  auto account = read_azure_credential(credential_text);
  if (!account) return std::unexpected(std::move(account.error()));
  auto client = blob_client(*account, service, cancel);
  if (!client) return fail(client.error().kind, "Azure container list error: " + client.error().text);

  std::vector<ScanFile> files;
  Pages pages(service.max_pages);
  std::optional<std::string> marker;
  for (;;) {
    auto page = client->list_containers(marker, service.page_size);
    if (!page) return fail(page.error().kind, "Azure container list error: " + page.error().text);
    for (const auto& container : page->containers) {
      if (auto listed = list_container(*client, container.name, service, files); !listed) {
        return std::unexpected(std::move(listed.error()));
      }
    }
    if (!page->next_marker) return files;
    if (auto refused = pages.refuse(*page->next_marker))
      return fail("Azure container list error: " + *refused);
    marker = std::move(page->next_marker);
  }
}

Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view /*folder_id*/,
                                               std::string_view /*folder_label*/,
                                               const ScanListingEngine& engine) {
  return net::run_blocking_task([token = std::string(access_token), cancel = engine.cancel] {
    return list_azure_blobs(token, {}, cancel);
  });
}

}  // namespace qd::services::azure_blob
