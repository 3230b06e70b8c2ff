#pragma once
// Test support: the apache mod_dav peer of scripts/peers (QD_PEER_DAV_URL, QD_PEER_DAV_USER,
// QD_PEER_DAV_PASS, QD_PEER_DAV_ROOT), with a fresh random folder in its tree for each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "services/nextcloud/webdav.h"
#include "test_support.h"

namespace qd::services::nextcloud::testing {

struct DavPeer {
  DavAccount account;
  std::filesystem::path disk_root;  // the peer's WebDAV root on disk

  // The peer's settings, or nullopt when the peers are not running.
  static std::optional<DavPeer> from_env() {
    auto url = test_support::env("QD_PEER_DAV_URL");
    auto user = test_support::env("QD_PEER_DAV_USER");
    auto pass = test_support::env("QD_PEER_DAV_PASS");
    auto root = test_support::env("QD_PEER_DAV_ROOT");
    if (!url || !user || !pass || !root) return std::nullopt;
    return DavPeer{{*user, *pass, *url}, *root};
  }
  // The packed credential text the account keeps.
  std::string token() const { return account.user + ":::" + account.password + ":::" + account.server_url; }
};

// A folder of random name below the peer's root, removed with its contents at the end of the test.
class DavTree {
 public:
  explicit DavTree(const DavPeer& peer) {
    std::random_device rd;
    name_ = "qd-scan-" + std::to_string(rd()) + std::to_string(rd());
    dir_ = peer.disk_root / name_;
    std::filesystem::create_directories(dir_);
  }
  ~DavTree() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  DavTree(const DavTree&) = delete;
  DavTree& operator=(const DavTree&) = delete;

  // The folder's id: "/{name}/".
  std::string id() const { return "/" + name_ + "/"; }
  const std::string& name() const { return name_; }
  // Writes a file at `relative` (folders made as needed) with `content`.
  void write(const std::string& relative, const std::string& content) const {
    const auto path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void mkdir(const std::string& relative) const { std::filesystem::create_directories(dir_ / relative); }

 private:
  std::string name_;
  std::filesystem::path dir_;
};

// A test against the peer, skipped when the peers are not running, with a fresh folder of its own.
class DavPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = DavPeer::from_env();
    if (!peer) GTEST_SKIP() << "QD_PEER_DAV_URL/USER/PASS/ROOT are not set (scripts/peers)";
    tree.emplace(*peer);
  }
  // The peer's account with a password the server refuses.
  DavAccount with_wrong_password() const {
    DavAccount wrong = peer->account;
    wrong.password = "wrong-" + peer->account.password;
    return wrong;
  }

  std::optional<DavPeer> peer;
  std::optional<DavTree> tree;
};

// File names that a WebDAV address must encode: a blank, "+", "#", "%" and letters outside ASCII.
inline const std::vector<std::string> kAwkwardNames = {
    "plain.txt",    "with blank.txt", "plus+sign.txt", "hash#mark.txt",
    "per%cent.txt", "\u00DCn\u00EFc\u00F8d\u00E9 \u2713.txt"};

// Writes "12345" under each of kAwkwardNames into the folder "Docs", and makes the empty folder
// "Docs/Sub folder".
inline void write_awkward_docs(const DavTree& tree) {
  for (const auto& name : kAwkwardNames) tree.write("Docs/" + name, "12345");
  tree.mkdir("Docs/Sub folder");
}

// The listing of write_awkward_docs's "Docs" (a browse listing's CloudItems or a scan listing's ScanFiles):
// each awkward name once, as a file, "Sub folder" as a folder, nothing else, each id below tree.id();
// `check_file(name, item)` checks what else that listing tells of each file.
template <class Item>
void expect_awkward_docs(const std::vector<Item>& items, const DavTree& tree, const auto& check_file) {
  std::map<std::string, Item> by_name;
  for (const auto& item : items) by_name[item.name] = item;
  ASSERT_EQ(by_name.size(), kAwkwardNames.size() + 1);
  for (const auto& n : kAwkwardNames) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(by_name.contains(n));
    EXPECT_EQ(by_name[n].id, tree.id() + "Docs/" + n);
    EXPECT_FALSE(by_name[n].is_folder);
    check_file(n, by_name[n]);
  }
  EXPECT_TRUE(by_name["Sub folder"].is_folder);
  EXPECT_EQ(by_name["Sub folder"].id, tree.id() + "Docs/Sub folder/");
}

}  // namespace qd::services::nextcloud::testing
