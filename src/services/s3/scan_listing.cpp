#include "services/s3/scan_listing.h"

#include <string>
#include <unordered_set>

#include "services/s3/credential.h"

namespace qd::services::s3 {
namespace {

constexpr std::string_view kBucketPrefix = "bucket:";

std::string etag_hash_text(std::string_view etag) {
  while (!etag.empty() && etag.front() == '"') etag.remove_prefix(1);
  while (!etag.empty() && etag.back() == '"') etag.remove_suffix(1);
  return std::string(etag);
}

ScanFile object_file(std::string_view bucket, std::string_view folder_label,
                              const qd::s3::Object& object) {
  ScanFile file;
  file.id = std::string(bucket) + ":::" + *object.key;
  file.name = *object.key;
  file.modified = object.last_modified.value_or("");
  file.path = std::string(folder_label) + "/" + *object.key;
  if (object.etag) {
    if (auto hash = etag_hash_text(*object.etag); !hash.empty()) file.hash = std::move(hash);
  }
  file.size = object.size.value_or(0);
  return file;
}

Result<std::vector<ScanFile>> list_buckets(const qd::s3::Client& client) {
  auto buckets = client.list_buckets();
  if (!buckets) return fail(buckets.error().error_kind, "Failed to list S3 buckets");
  std::vector<ScanFile> folders;
  folders.reserve(buckets->size());
  for (const auto& bucket : *buckets) {
    const std::string name = bucket.name.value_or("Unknown");
    folders.push_back(ScanFile{"bucket:" + name, name, "", name, std::nullopt, 0, true});
  }
  return folders;
}

Result<std::vector<ScanFile>> list_bucket(const qd::s3::Client& client, std::string_view bucket,
                                                   std::string_view folder_label, std::size_t max_pages) {
  auto failed = [&](ErrorKind kind, std::string_view kind_text) {
    return fail(kind,
                "Failed to list objects in bucket " + std::string(bucket) + ": " + std::string(kind_text));
  };
  constexpr std::string_view kResponseError = "response error";
  std::vector<ScanFile> files;
  std::optional<std::string> token;
  std::unordered_set<std::string> seen_tokens;
  for (std::size_t pages = 1;; ++pages) {
    auto page = client.list_objects_v2(bucket, token);
    if (!page) return failed(page.error().error_kind, page.error().kind_text());
    for (const auto& object : page->objects) {
      if (object.key && !object.key->empty()) files.push_back(object_file(bucket, folder_label, object));
    }
    if (!page->truncated) return files;
    // Starting again without a token, or with one already used, would read the same objects forever.
    if (!page->next_continuation_token || !seen_tokens.insert(*page->next_continuation_token).second ||
        pages >= max_pages) {
      return failed(ErrorKind::permanent, kResponseError);
    }
    token = std::move(page->next_continuation_token);
  }
}

}  // namespace

Result<std::vector<ScanFile>> list_s3_folder_for_scan(const S3Account& account, std::string_view folder_id,
                                                      std::string_view folder_label, std::size_t max_pages,
                                                      const std::atomic<bool>* cancel) {
  qd::s3::ClientConfig config = client_config(account);
  config.cancel = cancel;
  const qd::s3::Client client(std::move(config));
  if (folder_id.empty() || folder_id == "/") return list_buckets(client);
  if (folder_id.size() >= kBucketPrefix.size() && folder_id.starts_with(kBucketPrefix)) {
    std::string_view bucket = folder_id;
    while (bucket.starts_with(kBucketPrefix)) bucket.remove_prefix(kBucketPrefix.size());
    if (!bucket.empty()) return list_bucket(client, bucket, folder_label, max_pages);
  }
  return std::vector<ScanFile>{};
}

Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine) {
  auto account = read_s3_account(access_token);
  if (!account) return fail("Invalid S3 credentials");
  return list_s3_folder_for_scan(*account, folder_id, folder_label, kMaxListingPages, engine.cancel);
}

}  // namespace qd::services::s3
