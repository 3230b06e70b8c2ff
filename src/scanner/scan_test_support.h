#pragma once
// Test support for the scan: the events a scan sent, decoded, and services that answer from a script.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/testing/call_recorder.h"
#include "records/scan_cancel.h"
#include "scanner/scan.h"

namespace qd::scanner::testing {

struct SentGroup {
  std::string hash;
  std::string name;
  std::string size;
  std::uint64_t size_bytes = 0;
  std::vector<std::string> ids;
  std::vector<std::string> paths;
  std::vector<std::string> dates;
  std::string partial_match;
};

// A recording application handle with readers for the scan's two events.
class ScanEvents : public shell::testing::FakeApp {
 public:
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& [event, payload] : events) {
      if (event == "scan-progress") out.push_back(nlohmann::json::parse(payload).at("status").get<std::string>());
    }
    return out;
  }
  std::vector<nlohmann::json> progress() const {
    std::vector<nlohmann::json> out;
    for (const auto& [event, payload] : events) {
      if (event == "scan-progress") out.push_back(nlohmann::json::parse(payload));
    }
    return out;
  }
  std::vector<SentGroup> groups() const {
    std::vector<SentGroup> out;
    for (const auto& [event, payload] : events) {
      if (event != "duplicate-found") continue;
      const auto j = nlohmann::json::parse(payload);
      SentGroup g{j.at("hash"), j.at("name"), j.at("size"), j.at("size_bytes"), {}, {}, {}, j.at("partial_match")};
      for (const auto& f : j.at("files")) {
        g.ids.push_back(f.at("id"));
        g.paths.push_back(f.at("path"));
        g.dates.push_back(f.at("date"));
      }
      out.push_back(std::move(g));
    }
    return out;
  }
  // The last state the page holds of each group, by key.
  std::map<std::string, std::vector<std::string>> final_groups() const {
    std::map<std::string, std::vector<std::string>> out;
    for (auto& g : groups()) out[g.hash] = g.ids;
    return out;
  }
  // The last partial_match the page holds of each group, by key.
  std::map<std::string, std::string> final_partial_matches() const {
    std::map<std::string, std::string> out;
    for (auto& g : groups()) out[g.hash] = g.partial_match;
    return out;
  }
  // How many events were sent so far, and the names of those sent from index `from` on (read them from
  // the scan's own thread or after it has ended).
  std::size_t event_count() const { return events.size(); }
  std::vector<std::string> event_names_from(std::size_t from) const {
    std::vector<std::string> out;
    for (std::size_t i = from; i < events.size(); ++i) out.push_back(events[i].first);
    return out;
  }
  std::string last_status() const {
    auto all = statuses();
    return all.empty() ? std::string() : all.back();
  }
};

inline ScanFile file(std::string id, std::string name, std::uint64_t size, std::string label = "Root",
                     std::optional<std::string> hash = std::nullopt, std::string modified = "") {
  ScanFile f;
  f.path = label + "/" + name;
  f.id = std::move(id);
  f.name = std::move(name);
  f.size = size;
  f.hash = std::move(hash);
  f.modified = std::move(modified);
  return f;
}

inline ScanFile folder(std::string id, std::string name, std::string label = "Root") {
  ScanFile f = file(std::move(id), std::move(name), 0, std::move(label));
  f.is_folder = true;
  return f;
}

// A selection text of a browsed folder or file.
inline std::string selected_folder(const std::string& id, const std::string& name) {
  return nlohmann::json{{"id", id}, {"name", name}, {"is_folder", true}}.dump();
}
inline std::string selected_file(const std::string& id, const std::string& name, std::uint64_t size) {
  return nlohmann::json{{"id", id}, {"name", name}, {"is_folder", false}, {"size_bytes", size}}.dump();
}

// Services whose listing answers from a map of folder id to result; unknown folders list empty. Opening and
// refreshing pass the record through; hashing answers from a map of file id to digest (else fails).
struct ScriptedServices {
  std::map<std::string, Result<std::vector<ScanFile>>> listings;
  std::map<std::string, std::string> hashes;
  std::function<void(std::string_view folder_id)> on_list;  // runs inside each listing
  std::function<void(const ScanFile&)> on_hash;  // runs inside each hash, on up to deep_reads_in_flight threads
  std::vector<std::string> hashed_ids;  // in the order the hashes began
  std::vector<std::string> listed_ids;
  std::mutex mutex;

  ScanSteps services() {
    ScanSteps s;
    s.open_credentials = [](StorageData r) -> Result<StorageData> { return r; };
    s.refresh_token = [](StorageData r, std::string_view, const std::atomic<bool>*) -> Result<StorageData> {
      return r;
    };
    s.list_folder = [this](std::string_view, const PickedListing&, std::string_view id,
                           std::string_view) -> Result<std::vector<ScanFile>> {
      {
        std::lock_guard lock(mutex);
        listed_ids.emplace_back(id);
      }
      if (on_list) on_list(id);
      auto it = listings.find(std::string(id));
      if (it == listings.end()) return std::vector<ScanFile>{};
      return it->second;
    };
    s.partial_hash = [this](const ScanFile& f, const chunk_hasher::PickedRangeReads&,
                            std::string_view) -> Result<std::string> {
      {
        std::lock_guard lock(mutex);
        hashed_ids.push_back(f.id);
      }
      // The answer is read first: a test may end once on_hash has returned, while the call still returns.
      const auto it = hashes.find(f.id);
      Result<std::string> answer = it == hashes.end() ? Result<std::string>(fail("no such file")) : it->second;
      if (on_hash) on_hash(f);
      return answer;
    };
    s.own_scan = [](std::shared_ptr<shell::AppHandle>, StorageData, std::vector<std::string>,
                    std::string) -> Result<void> { return fail("mega hand-off"); };
    return s;
  }
};

inline StorageData record_with_token(std::string token = "token") {
  StorageData r;
  r.access_token = std::move(token);
  return r;
}

}  // namespace qd::scanner::testing
