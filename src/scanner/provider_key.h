#pragma once
// Tests on the lower-cased provider name that more than one dispatch makes. Header only, so the hashing
// folder can share them without linking the scanner.
#include <string_view>

namespace qd::scanner {

// Google Cloud Storage, however the page spells it. Every dispatch asks this before its Google Drive test,
// since "google cloud storage" also contains "google" and a storage key must never reach the Drive API.
inline bool names_google_cloud_storage(std::string_view provider_key) {
  return provider_key.find("gcs") != std::string_view::npos ||
         provider_key.find("googlecloud") != std::string_view::npos ||
         provider_key.find("google cloud") != std::string_view::npos;
}

inline bool contains(std::string_view provider_key, std::string_view needle) {
  return provider_key.find(needle) != std::string_view::npos;
}

// The S3-compatible stores (Amazon S3, Backblaze B2, DigitalOcean Spaces and the like).
inline bool names_s3(std::string_view provider_key) {
  for (std::string_view needle : {"s3", "amazon", "b2", "backblaze", "digitalocean", "spaces"}) {
    if (contains(provider_key, needle)) return true;
  }
  return false;
}

}  // namespace qd::scanner
