#pragma once
// What each service supports: one row per service, kept in the service's own folder (its operations.cpp)
// and gathered by the service table; read by the engines and by the tests' skips.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace qd::services {

enum class Service {
  google_drive, onedrive, dropbox, box, pcloud, nextcloud, s3, gcs, azure_blob, mega, ftp, sftp,
};
// The number of services, so the size of the service table: one past Service's last value.
inline constexpr std::size_t kServiceCount = static_cast<std::size_t>(Service::sftp) + 1;

// How an account is connected.
enum class ConnectKind {
  oauth,       // browser sign-in
  access_key,  // connect_access_key with a check against the service
  key_form,    // connect_access_key, the key's form checked without a request
  mega_login,  // connect_mega_provider
};

// The content hash the service's own listing gives.
enum class HashKind {
  none,
  md5,                   // Google Drive md5Checksum
  quick_xor_or_sha1,     // OneDrive quickXorHash, else sha1Hash
  dropbox_content_hash,  // Dropbox content_hash
  etag,                  // S3 ETag without its quotes
};

// The row writes the facts; the four flags marked "derived" follow from the row's operations and are
// filled in by the service table (services/operations.h, derived_capabilities), so they cannot disagree.
struct Capabilities {
  Service service;
  std::string_view folder;                   // src/services/<folder>
  std::span<const std::string_view> names;  // the page's provider names of this service
  ConnectKind connect;
  HashKind hash;                 // hash of the scan listing
  bool parallel_deletes;         // up to five deletions at once; else one after another
  bool browse = false;           // derived: fetch_cloud_items lists its folders
  bool scan = false;             // derived: start_scan lists its files
  bool deep_hash = false;        // derived: content read for the deep scan's own hash (ranged reads; MEGA: download)
  bool delete_items = false;     // derived: delete_items removes its files
};

// Every service, in the order of Service (defined with the service table, services/table.cpp).
std::span<const Capabilities> capability_table();
const Capabilities& capabilities(Service service);

}  // namespace qd::services
