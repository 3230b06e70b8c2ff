#include "scanner/mega_scan.h"

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "records/scan_cancel.h"
#include "logger/activity_log.h"
#include "scanner/attempt_loop.h"
#include "scanner/bucket_progress.h"
#include "scanner/events.h"
#include "scanner/file_store.h"
#include "scanner/grouping.h"
#include "scanner/scan_context.h"
#include "scanner/selection.h"
#include "scanner/size_text.h"
#include "services/table.h"

namespace qd::scanner {
namespace {

using qd::mega::Node;
using qd::mega::NodeKind;
using services::NodeTreeSession;
using services::NodeTreeSource;

bool mega_scan_cancelled() {
  return scan_cancel_flag().load();
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return out;
}

bool names_transfer_limit(std::string_view text) {
  const std::string lower = ascii_lower(text);
  for (std::string_view word : {"bandwidth", "limit", "quota", "509"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

// One selected item: its id and, when the item said so, whether it is a folder. nullopt: skipped.
struct SelectedItem {
  std::string id;
  std::optional<bool> is_folder;
};
std::optional<SelectedItem> read_item(const std::string& item) {
  SelectedText text = read_selected_text(item);
  if (text.id) return SelectedItem{std::move(*text.id), text.is_folder};
  if (text.is_json) return std::nullopt;  // not an object, or no id
  std::string id = trimmed(item);
  if (id.empty()) return std::nullopt;
  return SelectedItem{std::move(id), {}};
}

class MegaScan {
 public:
  MegaScan(const MegaScanSteps& steps, const NodeTreeSource& source, std::shared_ptr<shell::AppHandle> app,
           std::unique_ptr<NodeTreeSession> session, bool deep)
      : steps_(steps),
        source_(source),
        app_(std::move(app)),
        session_(std::move(session)),
        deep_(deep),
        groups_(store_) {
    const auto& tree = session_->tree();
    for (const auto& node : tree.nodes()) {
      children_[node.parent.value_or(std::string())].push_back(&node);
      if (node.kind == NodeKind::root) roots_.push_back(node.handle);
    }
    if (const auto* drive = tree.cloud_drive()) roots_.push_back(drive->handle);
    std::ranges::sort(roots_);
    roots_.erase(std::unique(roots_.begin(), roots_.end()), roots_.end());
  }

  Result<void> run(const std::vector<std::string>& selected_items) {
    std::vector<std::string> start;
    std::vector<const Node*> direct;
    const auto whole_drive = [&] {
      start.insert(start.end(), roots_.begin(), roots_.end());
      start.emplace_back();
    };
    for (const auto& text : selected_items) {
      auto item = read_item(text);
      if (!item) continue;
      if (names_whole_drive(item->id)) {
        whole_drive();
        continue;
      }
      const Node* node = session_->tree().find(item->id);
      if (!node) {
        start.push_back(item->id);  // its walk finds nothing
        continue;
      }
      const bool folder = item->is_folder.value_or(node->kind == NodeKind::folder || node->kind == NodeKind::root);
      if (folder) {
        start.push_back(item->id);
      } else {
        direct.push_back(node);
      }
    }
    if (start.empty() && direct.empty()) whole_drive();
    std::ranges::sort(start);
    start.erase(std::unique(start.begin(), start.end()), start.end());

    for (const Node* node : direct) take_file(*node);

    std::deque<std::string> queue(start.begin(), start.end());
    while (!queue.empty()) {
      std::string entry = std::move(queue.front());
      queue.pop_front();
      const bool drive = names_whole_drive(entry);
      if (visited_.contains(entry) || (drive && drive_expanded_)) continue;
      visited_.insert(entry);
      if (mega_scan_cancelled()) {
        send("Scan cancelled.");
        return {};
      }
      ++scanned_folders_;
      if (scanned_folders_ == 1 || scanned_folders_ % 20 == 0) {
        send("Scanning folders... (" + std::to_string(scanned_files_) + " files found)");
      }
      std::vector<std::string> keys;
      if (drive) {
        drive_expanded_ = true;
        keys = roots_;
        keys.emplace_back();
        keys.emplace_back("root");
      } else {
        keys.push_back(std::move(entry));
      }
      for (const auto& key : keys) {
        const auto found = children_.find(key);
        if (found == children_.end()) continue;
        for (const Node* child : found->second) {
          if (child->kind == NodeKind::folder && !visited_.contains(child->handle)) queue.push_back(child->handle);
          if (child->kind == NodeKind::file) take_file(*child);
        }
      }
    }

    // A cancel seen in the bucket phase ends the scan with no further group.
    if (!key_buckets() || mega_scan_cancelled()) {
      send("Scan cancelled.");
      return {};
    }
    scanner::flush_duplicate_groups(app_.get(), groups_);
    send("Scan completed.");
    return {};
  }

 private:
  bool names_whole_drive(std::string_view id) const {
    return id.empty() || source_.names_root(id) || std::ranges::binary_search(roots_, id);
  }

  void send(std::string status) {
    scanner::emit_scan_progress_event(app_.get(),
                                      ScanProgress{scanned_files_, scanned_folders_, std::move(status), 0, failed_files_});
  }

  void take_file(const Node& node) {
    if (!taken_.insert(node.handle).second) return;
    ++scanned_files_;
    buckets_[node.size].push_back(&node);
  }

  // "/" and the names of the file's chain of folders, outermost first; root, inbox and rubbish-bin nodes
  // add nothing. The chain stops at a missing parent or at a node met before (a hostile tree may loop).
  std::string path_of(const Node& file) const {
    std::vector<std::string_view> names;
    std::unordered_set<std::string_view> met;
    for (const Node* n = &file; n && met.insert(n->handle).second;) {
      if ((n->kind == NodeKind::file || n->kind == NodeKind::folder) && !n->name.empty()) names.push_back(n->name);
      n = n->parent ? session_->tree().find(*n->parent) : nullptr;
    }
    std::string path = "/";
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (it != names.rbegin()) path += '/';
      path.append(*it);
    }
    return path;
  }

  ScanFile scan_file(const Node& node) const {
    ScanFile file;
    file.id = node.handle;
    file.name = node.name;
    file.modified = source_.date(node.modified);
    file.path = path_of(node);
    file.size = node.size;
    return file;
  }

  void record_fast(const ScanFile& file) {
    std::string key;
    scanner::append_fast_key(key, file.name, file.size);
    scanner::record_duplicate_and_emit(app_.get(), groups_, key, file);
  }

  // Keys every bucket of two or more files; false when the scan was cancelled (looked at before each file
  // and after each download, so no group follows the cancel).
  bool key_buckets() {
    for (const auto& [size, bucket] : buckets_) {
      if (bucket.size() < 2) continue;
      if (mega_scan_cancelled()) return false;
      std::vector<std::pair<const Node*, ScanFile>> files;
      for (const Node* node : bucket) files.emplace_back(node, scan_file(*node));
      if (!deep_ || fallback_) {
        for (const auto& entry : files) record_fast(entry.second);
        continue;
      }
      scanner::BucketProgress progress(
          "Hashing " + std::to_string(files.size()) + " files of size " + scanner::format_size(size) + "...",
          files.size());
      send(progress.heading());
      for (auto& [node, file] : files) {
        if (mega_scan_cancelled()) return false;
        if (!fallback_ && !hash_one(*node, file)) return false;
        if (fallback_) record_fast(file);
        if (auto status = progress.file_done()) send(std::move(*status));
      }
    }
    return true;
  }

  // The partial hash of one file and its keying; a failure is logged and counted, and the file keeps its
  // fast key (record_fast, here or by the caller once the failure set the fallback). False when cancelled.
  bool hash_one(const Node& node, ScanFile& file) {
    if (steps_.throttle && !steps_.throttle()) return false;
    auto digest = session_->content_digest(node);
    if (mega_scan_cancelled() || (!digest && digest.error().kind == ErrorKind::cancelled)) return false;
    if (digest) {
      file.hash = *digest;
      const auto fingerprint =
          file.size > source_.digest_limit ? scanner::Fingerprint::first_1m : scanner::Fingerprint::exact;
      scanner::record_duplicate_and_emit(app_.get(), groups_, *digest, file, fingerprint);
      return true;
    }
    ++failed_files_;
    logger::log_event(logger::catalog::kMegaPartialHashFailed,
                      "Failed to hash " + file.name + ": " + digest.error().text);
    if (names_transfer_limit(digest.error().text)) {
      fallback_ = true;
      send("Mega Bandwidth limit reached! Falling back to Fast Scan...");
      return true;  // the caller keys it by name and size with the rest
    }
    record_fast(file);
    return true;
  }

  const MegaScanSteps& steps_;
  const NodeTreeSource& source_;
  std::shared_ptr<shell::AppHandle> app_;
  std::unique_ptr<NodeTreeSession> session_;
  bool deep_;
  std::unordered_map<std::string, std::vector<const Node*>> children_;
  std::vector<std::string> roots_;  // sorted, no repeats
  std::unordered_set<std::string> visited_;
  bool drive_expanded_ = false;
  std::unordered_set<std::string> taken_;
  std::map<std::uint64_t, std::vector<const Node*>> buckets_;
  std::uint64_t scanned_files_ = 0;
  std::uint64_t scanned_folders_ = 0;
  std::uint64_t failed_files_ = 0;
  bool fallback_ = false;
  scanner::FileStore store_;
  scanner::DuplicateGroups groups_;
};

}  // namespace

Result<void> scan_mega_with(const MegaScanSteps& steps, std::shared_ptr<shell::AppHandle> app, StorageData record,
                            std::vector<std::string> selected_items, std::string scan_mode) {
  const NodeTreeSource& source = services::operations(services::Service::mega).scan.node_tree;
  auto session = source.session(record.access_token, steps.client);
  if (!session) return fail("Invalid Mega session credentials");
  scanner::emit_scan_progress_event(app.get(), ScanProgress{0, 0, "Connecting to Mega..."});
  auto opened = session->open();
  if (!opened && opened.error().kind == ErrorKind::cancelled) {
    scanner::emit_scan_progress_event(app.get(), ScanProgress{0, 0, "Scan cancelled."});
    return {};
  }
  if (!opened) return std::unexpected(std::move(opened.error()));
  MegaScan scan(steps, source, std::move(app), std::move(session), scan_mode == "deep");
  return scan.run(selected_items);
}

Result<void> scan_mega(std::shared_ptr<shell::AppHandle> app, StorageData record,
                       std::vector<std::string> selected_items, std::string scan_mode) {
  static const MegaScanSteps kProduct = [] {
    MegaScanSteps steps{[] { return scanner::throttle_unless_cancelled(&scan_cancel_flag()); }, {}};
    steps.client.cancel = &scan_cancel_flag();  // Stop ends a log-in, a tree fetch or a download at once
    return steps;
  }();
  return scan_mega_with(kProduct, std::move(app), std::move(record), std::move(selected_items),
                        std::move(scan_mode));
}

}  // namespace qd::scanner
