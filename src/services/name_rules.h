#pragma once
// How an entry point picks the service of a lower-cased provider name: an ordered list of rules, the first
// that matches wins. Each entry point keeps its own list (their orders differ, and so do their texts),
// written as data beside the entry point; nothing else in the engines names a provider.
#include <optional>
#include <span>
#include <string_view>

#include "services/capabilities.h"

namespace qd::services {

enum class Match {
  contains,              // the name holds `text`
  equals,                // the name is `text`
  google_cloud_storage,  // names_google_cloud_storage
  s3_compatible,         // names_s3
};

struct NameRule {
  Match match;
  std::string_view text;  // for contains and equals
  Service service;
};

// Google Cloud Storage, however the page spells it. Every list asks this before its Google Drive rule,
// since "google cloud storage" also contains "google" and a storage key must never reach the Drive API.
inline bool names_google_cloud_storage(std::string_view provider_key) {
  return provider_key.find("gcs") != std::string_view::npos ||
         provider_key.find("googlecloud") != std::string_view::npos ||
         provider_key.find("google cloud") != std::string_view::npos;
}

// The S3-compatible stores (Amazon S3, Backblaze B2, DigitalOcean Spaces and the like).
inline bool names_s3(std::string_view provider_key) {
  for (std::string_view needle : {"s3", "amazon", "b2", "backblaze", "digitalocean", "spaces"}) {
    if (provider_key.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

inline bool matches(const NameRule& rule, std::string_view provider_key) {
  switch (rule.match) {
    case Match::contains:
      return provider_key.find(rule.text) != std::string_view::npos;
    case Match::equals:
      return provider_key == rule.text;
    case Match::google_cloud_storage:
      return names_google_cloud_storage(provider_key);
    case Match::s3_compatible:
      return names_s3(provider_key);
  }
  return false;
}

// The service of the first rule that matches, else none.
inline std::optional<Service> pick(std::span<const NameRule> rules, std::string_view provider_key) {
  for (const auto& rule : rules) {
    if (matches(rule, provider_key)) return rule.service;
  }
  return std::nullopt;
}

}  // namespace qd::services
