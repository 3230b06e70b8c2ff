#pragma once
// The records that cross the page boundary. Field order here is the JSON order on the wire; the JSON
// readers and writers live in records_json.h.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qd {

// The connection record of one account, kept by the page and handed to every command that needs it.
// access_token holds an OAuth access token or, for key- and password-based services, the packed credential
// text; both it and refresh_token are secrets and travel only in sealed form outside the back end.
struct StorageData {
  std::string email;
  std::string user_id;
  std::string used;
  std::string available;
  std::string total;
  std::uint32_t used_percent = 0;
  std::string last_sync;
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_at;  // Unix seconds
  bool operator==(const StorageData&) const = default;
};

// One entry of a folder listing for the file browser.
struct CloudItem {
  std::string id;
  std::string name;
  bool is_folder = false;
  std::uint64_t size_bytes = 0;
  std::string size;
  std::optional<std::uint32_t> item_count;
  std::string mime_type;
  std::string modified;
  std::optional<bool> owned_by_me;
  std::optional<bool> is_shared;
  std::optional<std::string> owner_email;
  std::optional<std::string> sharing_user;
  std::optional<bool> is_team_drive;
  bool operator==(const CloudItem&) const = default;
};

struct CloudItemsReply {
  std::vector<CloudItem> items;
  StorageData storage_data;
};

// An OAuth 2.0 device-authorization reply (RFC 8628 names).
struct DeviceFlowResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;
  std::uint64_t expires_in = 0;
  std::optional<std::uint64_t> interval;  // least seconds between polls, when the service states it
  bool operator==(const DeviceFlowResponse&) const = default;
};

// Payload of the "scan-progress" event. failed_folders and failed_files count the folder listings and file
// hashes of the scan that failed so far (a cancelled one is no failure); the scan's last event carries the
// final counts.
struct ScanProgress {
  std::uint64_t scanned_files = 0;
  std::uint64_t scanned_folders = 0;
  std::string status;
  std::uint64_t failed_folders = 0;
  std::uint64_t failed_files = 0;
};

struct DuplicateFile {
  std::string id;
  std::string path;
  std::string date;
};

// Payload of the "duplicate-found" event. partial_match says whether the group rests on a fingerprint of
// only part of its files' content: "" when it does not (a service's own hash, a fingerprint of the whole
// file, name and size), "first_last_512k" when files above 1 MiB were fingerprinted by their first and last
// 512 KiB, "first_1m" when by their first 1 MiB (MEGA). The key in `hash` stays opaque to the page.
struct DuplicateGroup {
  std::string hash;
  std::string name;
  std::string size;
  std::uint64_t size_bytes = 0;
  std::vector<DuplicateFile> files;
  std::string partial_match;
};

}  // namespace qd
