#pragma once
// Test helpers for the FTP and SFTP listings and deletions against the real peers: a fresh folder of
// files under the folder a peer serves, and a walk of a tree the way the scan walks it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "logger/activity_log.h"
#include "platform/runtime/error.h"
#include "records/scan_file.h"

namespace qd::services::server_testing {

// The settings of the FTP or SFTP peer (scripts/peers/start-all), or nullopt when they are not set.
struct PeerSettings {
  std::string host, user, password;
  std::uint16_t port = 0;
  std::filesystem::path root;  // the folder on disk that the server serves
  std::string log;             // SFTP: the server's log file
};
inline std::optional<PeerSettings> peer_settings(const std::string& prefix) {
  auto get = [&](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv((prefix + name).c_str());
    if (!value || !*value) return std::nullopt;
    return std::string(value);
  };
  auto host = get("HOST"), port = get("PORT"), user = get("USER"), pass = get("PASS"), root = get("ROOT");
  if (!host || !port || !user || !pass || !root) return std::nullopt;
  return PeerSettings{
      *host, *user, *pass, static_cast<std::uint16_t>(std::stoi(*port)), *root, get("LOG").value_or("")};
}

// A folder with a random name under `served_root`, filled by the test, handed to the served root's owner
// (the account the server acts as) and removed with everything in it at the end.
class PeerTree {
 public:
  explicit PeerTree(std::filesystem::path served_root) : root_(std::move(served_root)) {
    std::random_device rd;
    name_ = "qd-" + std::to_string(rd()) + "-" + std::to_string(rd());
    std::filesystem::create_directories(path());
  }
  ~PeerTree() {
    std::error_code ec;
    std::filesystem::remove_all(path(), ec);
  }
  PeerTree(const PeerTree&) = delete;
  PeerTree& operator=(const PeerTree&) = delete;

  const std::string& name() const { return name_; }
  std::filesystem::path path(std::string_view relative = "") const {
    return relative.empty() ? root_ / name_ : root_ / name_ / std::string(relative);
  }

  void folder(std::string_view relative) { std::filesystem::create_directories(path(relative)); }
  // Writes `content` to `relative` (folders made as needed), its modification time set when given.
  void file(std::string_view relative, std::string_view content, std::optional<time_t> modified = {}) {
    std::filesystem::create_directories(path(relative).parent_path());
    std::ofstream(path(relative), std::ios::binary) << content;
    if (modified) {
      const utimbuf times{*modified, *modified};
      ::utime(path(relative).c_str(), &times);
    }
  }
  void link(std::string_view relative, std::string_view target) {
    std::filesystem::create_symlink(std::string(target), path(relative));
  }
  // Hands everything to the owner of the served root; call after the last change.
  void own() const {
    struct stat root_stat {};
    if (::stat(root_.c_str(), &root_stat) != 0) throw std::runtime_error("cannot stat the served root");
    auto give = [&](const std::filesystem::path& p) {
      if (::lchown(p.c_str(), root_stat.st_uid, root_stat.st_gid) != 0)
        throw std::runtime_error("cannot hand " + p.string() + " to the server's account");
    };
    give(path());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path())) give(entry.path());
  }
  bool exists(std::string_view relative) const {
    std::error_code ec;
    return std::filesystem::symlink_status(path(relative), ec).type() !=
           std::filesystem::file_type::not_found;
  }
  // The path of every regular file below the folder, relative to it, sorted.
  std::vector<std::string> files_on_disk() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path())) {
      if (entry.is_regular_file() && !entry.is_symlink())
        files.push_back(std::filesystem::relative(entry.path(), path()).string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

 private:
  std::filesystem::path root_;
  std::string name_;
};

// A test against the FTP or SFTP peer whose settings start with `prefix`; skipped when they are absent.
// Each test gets a fresh folder of its own under the served root.
class PeerTest : public ::testing::Test {
 protected:
  explicit PeerTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    auto p = peer_settings(prefix_);
    if (!p) GTEST_SKIP() << prefix_ << "* not set (start the peers with scripts/peers/start-all)";
    peer_ = *p;
    tree_.emplace(peer_.root);
  }

  std::string prefix_;
  PeerSettings peer_;
  std::optional<PeerTree> tree_;
};

// The record named `name`, or null.
inline const ScanFile* find_named(const std::vector<ScanFile>& files,
                                           std::string_view name) {
  auto it =
      std::find_if(files.begin(), files.end(), [&](const ScanFile& f) { return f.name == name; });
  return it == files.end() ? nullptr : &*it;
}

// The names of the records, sorted.
inline std::vector<std::string> sorted_names(const std::vector<ScanFile>& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  return names;
}

// The starting folder ("" and "/") holds the test's folder as a folder record with the id `expected_id`.
inline void expect_start_lists(
    const std::function<Result<std::vector<ScanFile>>(std::string_view, std::string_view)>& list,
    const std::string& folder_name, const std::string& expected_id) {
  for (std::string_view start : {"", "/"}) {
    SCOPED_TRACE(start.empty() ? "empty id" : "\"/\"");
    auto files = list(start, "Start");
    ASSERT_TRUE(files.has_value()) << files.error().text;
    const ScanFile* mine = find_named(*files, folder_name);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->id, expected_id);
    EXPECT_EQ(mine->path, "Start/" + folder_name);
    EXPECT_TRUE(mine->is_folder);
    EXPECT_EQ(find_named(*files, "."), nullptr);
    EXPECT_EQ(find_named(*files, ".."), nullptr);
  }
}

using ListFolder =
    std::function<Result<std::vector<ScanFile>>(std::string_view id, std::string_view label)>;

// What a walk saw: every file record, the error texts of the folders that failed, how many folders it listed.
struct Walk {
  std::vector<ScanFile> files;
  std::vector<std::string> failures;
  std::size_t folders_listed = 0;
};

// Lists `start_id` and then, breadth first, every record marked as a folder, as the scan does; stops after
// `max_folders` listings so a walk that would never end fails the test instead of hanging it.
inline Walk walk(const ListFolder& list, std::string start_id, std::string label,
                 std::size_t max_folders = 600) {
  Walk seen;
  std::deque<QueuedFolder> queue{{std::move(start_id), std::move(label)}};
  while (!queue.empty() && seen.folders_listed < max_folders) {
    const auto folder = std::move(queue.front());
    queue.pop_front();
    ++seen.folders_listed;
    auto listed = list(folder.id, folder.label);
    if (!listed) {
      seen.failures.push_back(listed.error().text);
      continue;
    }
    for (auto& item : *listed) {
      if (item.is_folder) {
        queue.push_back({item.id, item.path});
      } else {
        seen.files.push_back(std::move(item));
      }
    }
  }
  return seen;
}

// The details of the "Folder Skipped" entries of the process's log from entry `from` on.
inline std::vector<std::string> folders_skipped(std::size_t from) {
  std::vector<std::string> details;
  const auto entries = logger::get_logs();
  for (std::size_t i = from; i < entries.size(); ++i) {
    if (entries[i].action == "Folder Skipped" && entries[i].level == "WARN" &&
        entries[i].component == "Scanner")
      details.push_back(entries[i].details);
  }
  return details;
}

}  // namespace qd::services::server_testing
