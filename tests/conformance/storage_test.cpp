// Browsing, scan listings with ranged reads, and deletions for every service, on a fresh tree of files:
// Nextcloud on the apache DAV peer, FTP and SFTP on their peers, S3 in a fresh bucket on s3rver, Azure Blob
// Storage in a fresh container on azurite, Google Drive, OneDrive, Dropbox and pCloud on the file trees of
// the HTTPS fake (tests/fakes/oauth/storage.js), whose scripted replies also drive the listings' retries. A case is skipped with its reason when the capability table
// says the service lacks the operation, when this build answers that the operation is not available yet,
// or when the suite has no tree for the service (known-gaps.md).
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "browse/browse.h"
#include "records/text_utils.h"
#include "chunk_hasher/partial_hash.h"
#include "platform/digest/sha256.h"
#include "platform/http/http.h"
#include "platform/protect/protect.h"
#include "platform/runtime/clock.h"
#include "platform/s3/client.h"
#include "platform/s3/s3_peer_test_support.h"
#include "records/text_utils.h"
#include "scanner/attempt_loop.h"
#include "scanner/delete_items.h"
#include "scanner/jumping_clock_test_support.h"
#include "scanner/listing.h"
#include "scanner/peer_services_test_support.h"
#include "service_descriptor.h"
#include "service_peers.h"
#include "services/nextcloud/dav_peer_test_support.h"
#include "services/server_tree_test_support.h"

namespace qd::conformance {
namespace {

using services::capabilities;
using services::Service;
namespace fs = std::filesystem;

constexpr std::string_view kTop = "Case Folder";

// A file below the tree's top folder ("Docs/a.txt"); a path ending in "/" is an empty folder.
struct Entry {
  std::string path;
  std::string content;
};

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = path.find('/', start)) != std::string_view::npos; start = at + 1) {
    pieces.emplace_back(path.substr(start, at - start));
  }
  pieces.emplace_back(path.substr(start));
  return pieces;
}

// Printable bytes that differ from file to file, `size` of them.
std::string filler(std::size_t size, unsigned seed) {
  std::string text(size, ' ');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : text) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>('!' + (x >> 24) % 90);
  }
  return text;
}

std::string sha256_hex(std::string_view data) { return digest::sha256_hex(data).value(); }

// One fresh tree of files on one service, in a top folder of the account's root.
class ServiceTree {
 public:
  virtual ~ServiceTree() = default;
  virtual std::string top() const = 0;
  // The service's id of the file or folder at `relative` ("" is the top folder), as its listings give it.
  virtual std::string id(std::string_view relative) = 0;
  virtual bool exists(std::string_view relative) = 0;
  // Changes a file's content under its id, as another client would between listing and reading.
  virtual void rewrite(std::string_view relative, const std::string& content) = 0;
  // The deletion requests that reached the service since the tree was made.
  virtual std::size_t delete_requests() = 0;
  // Caps the pages of the service's listings (a service without pages ignores it).
  virtual void set_page_size(int) {}
  // Listing requests seen so far (0 where the suite cannot see them).
  virtual std::size_t listing_requests() { return 0; }
  virtual bool pages() const { return false; }
  // A store of keys (S3, Azure): a bucket's listing gives every object below it, named by its whole key.
  virtual bool flat() const { return false; }
  // Whether a listed file belongs to this tree (a listing may read the whole account).
  virtual bool mine(const ScanFile&) const { return true; }

  std::string provider;  // the page's name of the service
  std::string provider_key() const { return records::unicode_lower(provider); }
  StorageData record;
};

// A tree on the fake's file store of one OAuth service.
class FakeTree : public ServiceTree {
 public:
  FakeTree(Service service, std::vector<Entry> entries)
      : store_(descriptor(service).fake), name_(store_.name), entries_(std::move(entries)) {
    provider = std::string(capabilities(service).names.front());
    auto& fake = shared_oauth_fake();
    http::testing::reset();
    fake.install_seams();
    http::testing::set_loopback_only(true);
    fake.reset();
    const auto tokens = fake.issue(name_, store_.region);
    record.access_token = std::string(store_.token_prefix) + tokens["access_token"].get<std::string>();
    if (tokens.contains("refresh_token")) record.refresh_token = tokens["refresh_token"].get<std::string>();
    record.expires_at = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() + 3600);
    load();
  }

  std::string top() const override { return std::string(kTop); }
  std::string id(std::string_view relative) override {
    return auth::testing::OAuthFake::id_at(shared_oauth_fake().tree(name_), full(relative));
  }
  bool exists(std::string_view relative) override {
    const auto now = shared_oauth_fake().tree(name_);
    const std::string wanted = full(relative);
    for (const auto& item : now["items"]) {
      if (item["path"].get<std::string>() == wanted) return !item["trashed"].get<bool>();
    }
    return false;
  }
  void rewrite(std::string_view relative, const std::string& content) override {
    for (auto& e : entries_) {
      if (e.path == relative) e.content = content;
    }
    load();  // the same shape: the same ids
  }
  std::size_t delete_requests() override {
    std::size_t count = 0;
    for (const auto& r : shared_oauth_fake().requests()) {
      if (store_.deletes(r["method"].get<std::string>(), r["path"].get<std::string>())) ++count;
    }
    return count;
  }
  void set_page_size(int size) override { shared_oauth_fake().control({{"pageSize", {{name_, size}}}}); }
  std::size_t listing_requests() override {
    std::size_t count = 0;
    double last = 0;
    for (const auto& r : shared_oauth_fake().requests()) {
      const double at = r["at"].get<double>();
      EXPECT_GE(at, last) << "request time stamps go back";
      last = at;
      const std::string path = r["path"];
      if (path == "/drive/v3/files" || path.ends_with("/children") || path.starts_with("/2/files/list_folder") ||
          path == "/listfolder") {
        ++count;
      }
    }
    return count;
  }
  bool pages() const override { return store_.pages; }

 private:
  std::string full(std::string_view relative) const {
    return "/" + top() + (relative.empty() ? "" : "/" + std::string(relative));
  }
  void load() {
    nlohmann::json root = {{"name", top()}, {"folder", true}, {"children", nlohmann::json::array()}};
    for (const auto& e : entries_) {
      nlohmann::json* at = &root;
      const auto pieces = split_path(e.path);
      for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        auto& kids = (*at)["children"];
        auto it = std::find_if(kids.begin(), kids.end(), [&](const auto& k) { return k["name"] == pieces[i]; });
        if (it == kids.end()) {
          kids.push_back({{"name", pieces[i]}, {"folder", true}, {"children", nlohmann::json::array()}});
          at = &kids.back();
        } else {
          at = &*it;
        }
      }
      if (!pieces.back().empty()) (*at)["children"].push_back({{"name", pieces.back()}, {"content", e.content}});
    }
    shared_oauth_fake().load_tree(name_, nlohmann::json::array({root}));
  }

  const FakeStore& store_;
  std::string name_;
  std::vector<Entry> entries_;
};

// A tree in a folder of random name on the apache DAV peer, owned by the web server so that it may delete.
class DavServiceTree : public ServiceTree {
 public:
  DavServiceTree(const services::nextcloud::testing::DavPeer& peer, const std::vector<Entry>& entries)
      : peer_(peer), tree_(peer) {
    provider = "Nextcloud";
    record.access_token = peer.token();
    for (const auto& e : entries) {
      if (e.path.ends_with("/")) {
        tree_.mkdir(e.path);
      } else {
        tree_.write(e.path, e.content);
      }
    }
    give_to_web_server();
    log_ = peer.disk_root.parent_path() / "logs" / "access.log";
    std::error_code ec;
    log_start_ = fs::file_size(log_, ec);
  }

  std::string top() const override { return tree_.name(); }
  std::string id(std::string_view relative) override {
    if (relative.empty()) return tree_.id();
    return "/" + tree_.name() + "/" + std::string(relative) + (fs::is_directory(disk(relative)) ? "/" : "");
  }
  bool exists(std::string_view relative) override { return fs::exists(disk(relative)); }
  void rewrite(std::string_view relative, const std::string& content) override {
    tree_.write(std::string(relative), content);
  }
  // Apache writes a request's log line after its reply: a marker request sent now shows in the log only
  // after every request answered before it has been logged.
  std::size_t delete_requests() override {
    const std::string marker = "qd-log-marker-" + random_text(12);
    http::Request request;
    request.method = "HEAD";
    request.url = peer_.account.server_url + "/remote.php/webdav/" + tree_.name() + "/?" + marker;
    request.basic = std::pair{peer_.account.user, peer_.account.password};
    (void)http::perform(request);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      std::ifstream in(log_);
      in.seekg(static_cast<std::streamoff>(log_start_));
      std::size_t count = 0;
      bool marked = false;
      for (std::string line; std::getline(in, line);) {
        if (line.find("\"DELETE /remote.php/webdav/" + tree_.name()) != std::string::npos) ++count;
        if (line.find(marker) != std::string::npos) marked = true;
      }
      if (marked || std::chrono::steady_clock::now() > deadline) {
        EXPECT_TRUE(marked) << "the marker request never reached the access log";
        return count;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  fs::path disk(std::string_view relative) const { return peer_.disk_root / tree_.name() / relative; }
  // Apache's workers run as www-data and can only remove what that user may write.
  void give_to_web_server() const {
    const passwd* user = ::getpwnam("www-data");
    if (!user) return;
    const fs::path dir = peer_.disk_root / tree_.name();
    [[maybe_unused]] int ignored = ::chown(dir.c_str(), user->pw_uid, user->pw_gid);
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      ignored = ::chown(entry.path().c_str(), user->pw_uid, user->pw_gid);
    }
  }

  services::nextcloud::testing::DavPeer peer_;
  services::nextcloud::testing::DavTree tree_;
  fs::path log_;
  std::uintmax_t log_start_ = 0;
};

// A tree in a folder of random name below the folder the FTP or SFTP peer serves, owned by the server's
// account. The peers keep no request log the suite reads, so delete_requests() is not known here.
class FileServerTree : public ServiceTree {
 public:
  FileServerTree(const services::server_testing::PeerSettings& peer, std::string name, std::string id_prefix,
                 const std::vector<Entry>& entries)
      : tree_(peer.root), id_prefix_(std::move(id_prefix)) {
    provider = std::move(name);
    record.access_token = peer.user + ":::" + peer.password + ":::" + peer.host + ":" + std::to_string(peer.port);
    for (const auto& e : entries) {
      if (e.path.ends_with("/")) {
        tree_.folder(e.path);
      } else {
        tree_.file(e.path, e.content);
      }
    }
    tree_.own();
  }
  std::string top() const override { return tree_.name(); }
  std::string id(std::string_view relative) override {
    return id_prefix_ + tree_.name() + (relative.empty() ? "" : "/" + std::string(relative));
  }
  bool exists(std::string_view relative) override { return tree_.exists(relative); }
  void rewrite(std::string_view relative, const std::string& content) override {
    tree_.file(relative, content);
    tree_.own();
  }
  std::size_t delete_requests() override { return kUnknown; }
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

 private:
  services::server_testing::PeerTree tree_;
  std::string id_prefix_;
};

// A tree in a store of keys: a bucket or container of random name (`Store`: created(), name(), put()),
// its entries' paths as the keys, removed with its objects at the end. Folders exist only in the keys. The
// peers keep no request log the suite reads, so delete_requests() is not known here.
template <class Peer, class Store>
class KeyStoreTree : public ServiceTree {
 public:
  KeyStoreTree(const Peer& peer, const std::vector<Entry>& entries, std::string separator)
      : peer_(peer), store_(peer), separator_(std::move(separator)) {
    record.access_token = peer.token();
    ready_ = store_.created();
    for (const auto& e : entries) {
      if (e.path.ends_with("/")) continue;
      keys_.insert(e.path);
      ready_ = store_.put(e.path, e.content) && ready_;
    }
  }
  bool ready() const { return ready_; }
  std::string top() const override { return store_.name(); }
  std::string id(std::string_view relative) override {
    if (keys_.contains(std::string(relative))) return store_.name() + separator_ + std::string(relative);
    return folder_id();
  }
  void rewrite(std::string_view relative, const std::string& content) override {
    EXPECT_TRUE(store_.put(std::string(relative), content));
  }
  std::size_t delete_requests() override { return FileServerTree::kUnknown; }
  bool flat() const override { return true; }
  bool mine(const ScanFile& file) const override { return file.id.starts_with(store_.name() + separator_); }

 protected:
  // The id the scan lists every key of the store under.
  virtual std::string folder_id() const = 0;

  Peer peer_;
  Store store_;

 private:
  std::string separator_;
  std::set<std::string> keys_;
  bool ready_ = false;
};

class BucketTree : public KeyStoreTree<s3::testing::S3Peer, s3::testing::TestBucket> {
 public:
  BucketTree(const s3::testing::S3Peer& peer, const std::vector<Entry>& entries) : KeyStoreTree(peer, entries, ":::") {
    provider = "Amazon S3";
  }
  bool exists(std::string_view relative) override {
    auto listed = s3::Client(peer_.config()).list_objects_v2(store_.name(), std::nullopt);
    EXPECT_TRUE(listed) << "the bucket could not be listed";
    if (!listed) return false;
    return std::ranges::any_of(listed->objects, [&](const auto& o) { return o.key && *o.key == relative; });
  }

 private:
  std::string folder_id() const override { return "bucket:" + store_.name(); }
};

#ifdef QD_TEST_SEAMS
// Reached at the account's public host through the TLS relay. The listing reads every container of the
// account, whatever folder it is given; only this container's blobs count.
class ContainerTree : public KeyStoreTree<azure::testing::AzuritePeer, azure::testing::TestContainer> {
 public:
  ContainerTree(const azure::testing::AzuritePeer& peer, const std::vector<Entry>& entries)
      : KeyStoreTree(peer, entries, "|||"), relay_(std::make_unique<scanner::testing::AzureRelay>(peer)) {
    provider = "Azure Blob Storage";
  }
  bool exists(std::string_view relative) override {
    const long status = azure::testing::signed_request(peer_, "HEAD", store_.name() + "/" + std::string(relative), {});
    EXPECT_TRUE(status == 200 || status == 404) << "HEAD of a blob answered " << status;
    return status == 200;
  }

 private:
  std::string folder_id() const override { return store_.name(); }
  // Destroyed before the container: the seams are reset before it is removed.
  std::unique_ptr<scanner::testing::AzureRelay> relay_;
};
#endif

bool not_in_this_build(const Error& error) { return error.text.find("is not available in this build") != std::string::npos; }

class Storage : public ServiceCase {
 protected:

  // A fresh bucket or container on `peer`; a store that could not be filled fails the case.
  template <class Tree, class Peer>
  static std::expected<std::unique_ptr<ServiceTree>, std::string> key_store(
      const std::optional<Peer>& peer, std::string_view variables, const std::vector<Entry>& entries) {
    if (!peer) return std::unexpected(std::string(variables) + " are not set: start the peers with scripts/peers/start-all");
    auto tree = std::make_unique<Tree>(*peer, entries);
    if (!tree->ready()) ADD_FAILURE() << "the bucket or container and its objects could not be made on the peer";
    return tree;
  }

  // A fresh tree of `entries` on the service, or the reason there is none in this run.
  std::expected<std::unique_ptr<ServiceTree>, std::string> make_tree(const std::vector<Entry>& entries) {
    const auto& service = descriptor(GetParam());
    switch (service.tree) {
      case TreeKind::oauth_fake:
        return std::make_unique<FakeTree>(GetParam(), entries);
      case TreeKind::dav: {
        auto peer = services::nextcloud::testing::DavPeer::from_env();
        if (!peer) return std::unexpected(std::string("QD_PEER_DAV_* are not set: start the peers with scripts/peers/start-all"));
        return std::make_unique<DavServiceTree>(*peer, entries);
      }
      case TreeKind::ftp:
      case TreeKind::sftp: {
        const bool sftp = service.tree == TreeKind::sftp;
        auto peer = services::server_testing::peer_settings(sftp ? "QD_PEER_SFTP_" : "QD_PEER_FTP_");
        if (!peer) return std::unexpected(std::string("the FTP/SFTP peer is not set: start the peers with scripts/peers/start-all"));
        return std::make_unique<FileServerTree>(*peer, sftp ? "SFTP" : "FTP", sftp ? "./" : "/", entries);
      }
      case TreeKind::s3_bucket:
        return key_store<BucketTree>(s3::testing::S3Peer::from_env(), "QD_PEER_S3_*", entries);
#ifdef QD_TEST_SEAMS
      case TreeKind::azure_container:
        return key_store<ContainerTree>(azure::testing::AzuritePeer::from_env(), "QD_PEER_AZURE_*", entries);
#endif
      default:
        if (!service.no_tree.empty()) return std::unexpected(std::string(service.no_tree));
        return std::unexpected("no file tree for " + std::string(capabilities(GetParam()).folder) +
                               " in this suite yet (see known-gaps.md)");
    }
  }

  static Result<std::vector<CloudItem>> browse(ServiceTree& tree, std::optional<std::string> folder) {
    auto reply = browse::list_cloud_folder(tree.provider, std::move(folder), tree.record);
    if (!reply) return std::unexpected(reply.error());
    return std::move(reply->items);
  }
  static const CloudItem* named(const std::vector<CloudItem>& items, std::string_view name) {
    auto it = std::ranges::find(items, name, &CloudItem::name);
    return it == items.end() ? nullptr : &*it;
  }
  // The top folder's listing, reached from the root as the file browser does.
  static Result<std::vector<CloudItem>> browse_top(ServiceTree& tree) {
    auto root = browse(tree, std::nullopt);
    if (!root) return root;
    const CloudItem* top = named(*root, tree.top());
    if (!top || !top->is_folder) return fail("the root does not show the case's folder " + tree.top());
    return browse(tree, top->id);
  }
  static std::vector<std::string> names(const std::vector<CloudItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
  }
};

#define TREE_OR_SKIP(var, entries)                       \
  auto var##_made = make_tree(entries);                  \
  if (!var##_made) GTEST_SKIP() << var##_made.error();   \
  ServiceTree& var = **var##_made

// --- browsing ------------------------------------------------------------------------------------------

class Browsing : public Storage {
 protected:
  void SetUp() override {
    ServiceCase::SetUp();
    if (IsSkipped()) return;
    if (!capabilities(GetParam()).browse) GTEST_SKIP() << "the service has no folder browsing";
  }
};

TEST_P(Browsing, TheRootShowsTheFolderAndAFolderShowsItsItemsFoldersFirst) {
  TREE_OR_SKIP(tree, (std::vector<Entry>{{"readme.md", "hello"}, {"Docs/b.txt", "bravo!"}, {"Docs/a.txt", "alpha"},
                                        {"Empty/", ""}}));
  auto top = browse_top(tree);
  ASSERT_TRUE(top) << top.error().text;
  EXPECT_EQ(names(*top), (std::vector<std::string>{"Docs", "Empty", "readme.md"}));
  ASSERT_EQ(top->size(), 3u);
  EXPECT_TRUE((*top)[0].is_folder);
  EXPECT_FALSE((*top)[2].is_folder);
  EXPECT_EQ((*top)[2].size_bytes, 5u);
  EXPECT_EQ((*top)[0].size, "\u2014");

  auto docs = browse(tree, (*top)[0].id);
  ASSERT_TRUE(docs) << docs.error().text;
  EXPECT_EQ(names(*docs), (std::vector<std::string>{"a.txt", "b.txt"}));
  ASSERT_EQ(docs->size(), 2u);
  EXPECT_EQ((*docs)[1].size_bytes, 6u);
  auto empty = browse(tree, (*top)[1].id);
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_TRUE(empty->empty());
}

TEST_P(Browsing, AFolderOfSeveralPagesIsShownWhole) {
  std::vector<Entry> entries;
  for (int i = 1; i <= 7; ++i) entries.push_back({"Many/f" + std::to_string(i) + ".txt", filler(10 + i, i)});
  TREE_OR_SKIP(tree, entries);
  tree.set_page_size(3);
  auto top = browse_top(tree);
  ASSERT_TRUE(top) << top.error().text;
  ASSERT_EQ(top->size(), 1u);
  const std::size_t before = tree.listing_requests();
  auto many = browse(tree, top->front().id);
  ASSERT_TRUE(many) << many.error().text;
  EXPECT_EQ(names(*many), (std::vector<std::string>{"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt", "f6.txt",
                                                    "f7.txt"}));
  if (tree.pages()) {
    EXPECT_EQ(tree.listing_requests() - before, 3u) << "pages of 3 for 7 items";
  }
}

TEST_P(Browsing, AwkwardNamesComeBackAsTheyAreAndTheirFolderOpens) {
  const std::string folder = "It's a \"dir\" \\ 100% [x]";
  const std::set<std::string> files{"a+b&c=d;e.txt", "\xc3\x9cn\xc3\xaf c\xc3\xb8" "d\xc3\xa9 \xe2\x80\x93 \xe6\x97\xa5\xe6\x9c\xac.txt",
                                    "#hash?q=1.txt", "100% sure.txt", "O'Brien's.txt"};
  std::vector<Entry> entries;
  for (const auto& f : files) entries.push_back({folder + "/" + f, f});
  TREE_OR_SKIP(tree, entries);
  auto top = browse_top(tree);
  ASSERT_TRUE(top) << top.error().text;
  const CloudItem* awkward = named(*top, folder);
  ASSERT_NE(awkward, nullptr) << "the folder's name came back changed";
  auto inside = browse(tree, awkward->id);
  ASSERT_TRUE(inside) << inside.error().text;
  const auto got = names(*inside);
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), files);
  for (const auto& item : *inside) EXPECT_EQ(item.size_bytes, item.name.size()) << item.name;
}

// --- scan listing and ranged reads ---------------------------------------------------------------------

class ScanListing : public Storage {
 protected:
  void SetUp() override {
    ServiceCase::SetUp();
    if (IsSkipped()) return;
    if (!capabilities(GetParam()).scan) GTEST_SKIP() << "the service is not scanned";
  }
  static std::vector<Entry> scan_entries() {
    return {{"Docs/a.txt", "alpha"},
            {"Docs/small.bin", filler(1000, 1)},
            {"Docs/big.bin", filler(1572864, 2)},
            {"Docs/Sub/c.txt", "charlie"},
            {"Docs/Sub/d.txt", "delta"}};
  }
  // The listing of the folder at `relative`, or a skip when this build lacks it.
  static Result<std::vector<ScanFile>> list(ServiceTree& tree, std::string_view relative,
                                                     std::string_view label) {
    return scanner::list_folder_for_scan(tree.record.access_token, tree.provider_key(), tree.id(relative), label);
  }
  static const ScanFile* named(const std::vector<ScanFile>& files, std::string_view name) {
    auto it = std::ranges::find(files, name, &ScanFile::name);
    return it == files.end() ? nullptr : &*it;
  }
  // The listed file of the tree at `relative` ("Docs/small.bin"): named by its last piece in a folder's
  // listing, by its whole key in a store of keys.
  static const ScanFile* listed(const ServiceTree& tree, const std::vector<ScanFile>& files,
                                         std::string_view relative) {
    const std::string name = tree.flat() ? std::string(relative) : split_path(relative).back();
    auto it = std::ranges::find_if(files, [&](const auto& f) { return tree.mine(f) && f.name == name; });
    return it == files.end() ? nullptr : &*it;
  }
};

TEST_P(ScanListing, ListsFilesWithPathsSizesAndHashesAndFoldersToGoOn) {
  TREE_OR_SKIP(tree, scan_entries());
  if (tree.flat()) GTEST_SKIP() << "a store of keys lists a bucket whole, without folders (the next case)";
  tree.set_page_size(2);
  auto files = list(tree, "Docs", "Case Folder/Docs");
  if (!files && not_in_this_build(files.error())) GTEST_SKIP() << files.error().text;
  ASSERT_TRUE(files) << files.error().text;
  ASSERT_EQ(files->size(), 4u);
  const auto hash_kind = capabilities(GetParam()).hash;
  for (const auto& [name, size] : {std::pair{"a.txt", 5u}, {"small.bin", 1000u}, {"big.bin", 1572864u}}) {
    const auto* file = named(*files, name);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_FALSE(file->is_folder);
    EXPECT_EQ(file->size, size);
    EXPECT_EQ(file->path, std::string("Case Folder/Docs/") + name);
    EXPECT_FALSE(file->id.empty());
    EXPECT_EQ(file->hash.has_value(), hash_kind != services::HashKind::none) << name;
  }
  const auto* sub = named(*files, "Sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->is_folder);
  EXPECT_FALSE(sub->hash);

  // The folder's id as listed opens it, as the scan goes on into it.
  auto inner = scanner::list_folder_for_scan(tree.record.access_token, tree.provider_key(), sub->id, sub->path);
  ASSERT_TRUE(inner) << inner.error().text;
  ASSERT_EQ(inner->size(), 2u);
  const auto* c = named(*inner, "c.txt");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->path, "Case Folder/Docs/Sub/c.txt");
  // Equal content, equal hash; other content, another.
  const auto* d = named(*inner, "d.txt");
  ASSERT_NE(d, nullptr);
  if (hash_kind != services::HashKind::none) {
    EXPECT_NE(c->hash, d->hash);
  }
}

TEST_P(ScanListing, AStoreOfKeysListsEveryObjectUnderItsWholeKey) {
  TREE_OR_SKIP(tree, scan_entries());
  if (!tree.flat()) GTEST_SKIP() << "the service lists folder by folder (the case before)";
  auto all = list(tree, "", tree.top());
  ASSERT_TRUE(all) << all.error().text;
  std::vector<ScanFile> files;
  std::ranges::copy_if(*all, std::back_inserter(files), [&](const auto& f) { return tree.mine(f); });
  ASSERT_EQ(files.size(), 5u);
  const auto hash_kind = capabilities(GetParam()).hash;
  for (const auto& e : scan_entries()) {
    const auto* file = listed(tree, files, e.path);
    ASSERT_NE(file, nullptr) << e.path;
    EXPECT_FALSE(file->is_folder);
    EXPECT_EQ(file->size, e.content.size()) << e.path;
    EXPECT_EQ(file->path, tree.top() + "/" + e.path);
    EXPECT_EQ(file->id, tree.id(e.path));
    EXPECT_EQ(file->hash.has_value(), hash_kind != services::HashKind::none) << e.path;
  }
  if (hash_kind != services::HashKind::none) {
    EXPECT_NE(listed(tree, files, "Docs/Sub/c.txt")->hash, listed(tree, files, "Docs/Sub/d.txt")->hash);
  }
}

TEST_P(ScanListing, RangedReadsHashTheWholeSmallFileAndBothEndsOfABigOne) {
  if (!capabilities(GetParam()).deep_hash) GTEST_SKIP() << "the deep scan uses the listing's own hash here";
  TREE_OR_SKIP(tree, scan_entries());
  auto files = list(tree, "Docs", "Docs");
  if (!files && not_in_this_build(files.error())) GTEST_SKIP() << files.error().text;
  ASSERT_TRUE(files) << files.error().text;
  const std::string big = filler(1572864, 2);
  for (const auto& [name, expected] :
       {std::pair{"Docs/small.bin", sha256_hex(filler(1000, 1))},
        {"Docs/big.bin", sha256_hex(big.substr(0, 524288) + big.substr(big.size() - 524288))}}) {
    const auto* file = listed(tree, *files, name);
    ASSERT_NE(file, nullptr) << name;
    auto hash = chunk_hasher::compute_partial_hash(*file, tree.provider_key(), tree.record.access_token);
    if (!hash && not_in_this_build(hash.error())) GTEST_SKIP() << hash.error().text;
    ASSERT_TRUE(hash) << name << ": " << hash.error().text;
    EXPECT_EQ(*hash, expected) << name;
  }
}

TEST_P(ScanListing, AFileShorterThanListedFailsItsRangedRead) {
  if (!capabilities(GetParam()).deep_hash) GTEST_SKIP() << "the deep scan uses the listing's own hash here";
  TREE_OR_SKIP(tree, scan_entries());
  auto files = list(tree, "Docs", "Docs");
  if (!files && not_in_this_build(files.error())) GTEST_SKIP() << files.error().text;
  ASSERT_TRUE(files) << files.error().text;
  const auto* big = listed(tree, *files, "Docs/big.bin");
  ASSERT_NE(big, nullptr);
  tree.rewrite("Docs/big.bin", filler(1258291, 3));  // the second range now ends early
  auto hash = chunk_hasher::compute_partial_hash(*big, tree.provider_key(), tree.record.access_token);
  if (!hash && not_in_this_build(hash.error())) GTEST_SKIP() << hash.error().text;
  EXPECT_FALSE(hash) << "a short range was hashed as if whole";
}

// --- deletion ------------------------------------------------------------------------------------------

class Deletion : public Storage {
 protected:
  void SetUp() override {
    ServiceCase::SetUp();
    if (IsSkipped()) return;
    if (!capabilities(GetParam()).delete_items) GTEST_SKIP() << "the service does not delete";
  }
  static std::vector<Entry> six_files() {
    std::vector<Entry> entries;
    for (int i = 1; i <= 6; ++i) entries.push_back({"Dups/copy " + std::to_string(i) + ".txt", "same content"});
    return entries;
  }
  static Result<std::uint64_t> remove(ServiceTree& tree, std::vector<std::string> ids) {
    return scanner::delete_items_body(tree.provider, tree.record, std::move(ids));
  }
  // An id of the service's own form that its deletion refuses before any request.
  static std::string refused_id(ServiceTree& tree) {
    const auto refused = descriptor(GetParam()).refused_id;
    return refused.empty() ? "/" + tree.top() + "/../escape.txt" : std::string(refused);
  }
};

#define DELETE_OR_SKIP(result) \
  if (!(result) && not_in_this_build((result).error())) GTEST_SKIP() << (result).error().text

TEST_P(Deletion, OneItemGoesAndTheOthersStay) {
  TREE_OR_SKIP(tree, six_files());
  auto done = remove(tree, {tree.id("Dups/copy 1.txt")});
  DELETE_OR_SKIP(done);
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(*done, 1u);
  EXPECT_FALSE(tree.exists("Dups/copy 1.txt"));
  EXPECT_TRUE(tree.exists("Dups/copy 2.txt"));
  if (const auto sent = tree.delete_requests(); sent != FileServerTree::kUnknown) {
    EXPECT_EQ(sent, 1u);
  }
}

TEST_P(Deletion, FiveItemsAtOnceAllGo) {
  TREE_OR_SKIP(tree, six_files());
  std::vector<std::string> ids;
  for (int i = 1; i <= 5; ++i) ids.push_back(tree.id("Dups/copy " + std::to_string(i) + ".txt"));
  auto done = remove(tree, ids);
  DELETE_OR_SKIP(done);
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(*done, 5u);
  for (int i = 1; i <= 5; ++i) EXPECT_FALSE(tree.exists("Dups/copy " + std::to_string(i) + ".txt")) << i;
  EXPECT_TRUE(tree.exists("Dups/copy 6.txt"));
  if (const auto sent = tree.delete_requests(); sent != FileServerTree::kUnknown) {
    EXPECT_EQ(sent, 5u);
  }
}

TEST_P(Deletion, AnItemAlreadyGoneIsReportedWithTheCount) {
  TREE_OR_SKIP(tree, six_files());
  const std::string id = tree.id("Dups/copy 1.txt");
  auto first = remove(tree, {id});
  DELETE_OR_SKIP(first);
  ASSERT_TRUE(first) << first.error().text;
  auto again = remove(tree, {id});
  if (descriptor(GetParam()).deleting_a_gone_item_succeeds) {
    // Drive moves to the trash: trashing a file already there succeeds, as the service answers; S3 answers
    // success for a key that is already gone.
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(*again, 1u);
  } else {
    ASSERT_FALSE(again) << "a deletion of an item that is gone reported success";
    EXPECT_TRUE(again.error().text.ends_with("(0 of 1 items were deleted.)")) << again.error().text;
  }
  EXPECT_TRUE(tree.exists("Dups/copy 2.txt"));
}

TEST_P(Deletion, ARefusedIdIsNeverSent) {
  TREE_OR_SKIP(tree, six_files());
  if (tree.delete_requests() == FileServerTree::kUnknown) GTEST_SKIP() << "the peer keeps no request log the suite reads";
  auto done = remove(tree, {refused_id(tree)});
  DELETE_OR_SKIP(done);
  ASSERT_FALSE(done) << "a refused id was deleted";
  EXPECT_TRUE(done.error().text.ends_with("(0 of 1 items were deleted.)")) << done.error().text;
  EXPECT_EQ(tree.delete_requests(), 0u);
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(tree.exists("Dups/copy " + std::to_string(i) + ".txt")) << i;
}

// A rate limit in the service's own documented shape (Drive's 403 usageLimits, Dropbox's 409
// path_write/too_many_write_operations, Graph's 429 with Retry-After) holds one item back; the run waits
// it out and every item goes.
TEST_P(Deletion, ARunGoesOnAfterTheServicesRateLimitReply) {
  const auto& fake = descriptor(GetParam()).fake;
  if (!fake.rate_limited) GTEST_SKIP() << "the service documents no rate-limit reply the fake gives";
  const std::string service(fake.name);
  TREE_OR_SKIP(tree, six_files());
  std::vector<std::string> ids;
  for (int i = 1; i <= 3; ++i) ids.push_back(tree.id("Dups/copy " + std::to_string(i) + ".txt"));
  shared_oauth_fake().control(
      {{"rateLimit", {{"service", service}, {"call", "delete"}, {"count", 1}, {"retryAfter", 1}}}});
  auto done = remove(tree, ids);
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(*done, 3u);
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(tree.exists("Dups/copy " + std::to_string(i) + ".txt")) << i;
  EXPECT_TRUE(tree.exists("Dups/copy 4.txt"));
  EXPECT_EQ(tree.delete_requests(), 4u);
}

// --- scan listing errors -------------------------------------------------------------------------------

// Scripted replies of the HTTPS fake ahead of a listing; the attempt loop's waits run on a clock whose
// sleeps end at once, and the clock shows how long the loop waited.
class ListingErrors : public ScanListing {
 protected:
  void SetUp() override {
    ScanListing::SetUp();
    if (IsSkipped()) return;
    const auto& service = descriptor(GetParam());
    if (service.tree != TreeKind::oauth_fake) {
      GTEST_SKIP() << "the service's peer cannot be scripted to answer with an error";
    }
    if (!service.fake.listing_target) GTEST_SKIP() << service.fake.listing_not_scripted;
  }
  // The host and path of the first listing request for the folder `folder_id`.
  std::pair<std::string, std::string> listing_target(std::string_view folder_id) const {
    return descriptor(GetParam()).fake.listing_target(folder_id);
  }

  scanner::testing::JumpingClock clock_;
  runtime::ScopedClock scoped_{clock_};
};

TEST_P(ListingErrors, TooManyAndServerErrorsAreRetriedFiveTimesAndARefusalIsNot) {
  struct Row {
    std::string_view what;
    nlohmann::json replies;
    bool succeeds;
    std::size_t requests;
    double waited_at_least;
    double waited_below = 1e9;
  };
  const nlohmann::json busy = {{"status", 500}, {"body", "busy"}};
  const std::vector<Row> rows{
      {"429 with Retry-After", {{{"status", 429}, {"headers", {{"Retry-After", "1"}}}, {"json", {{"error", "slow down"}}}}},
       true, 2, 1.0},
      {"503 twice", {{{"status", 503}, {"body", "busy"}}, {{"status", 503}, {"body", "busy"}}}, true, 3, 2.0},
      // The request throttle may space requests; a back-off would wait 2 s at least.
      {"403", {{{"status", 403}, {"json", {{"error", "forbidden"}}}}}, false, 1, 0.0, 2.0},
      // Five retries after 2, 4, 8, 16 and 32 s, then the sixth 500 is the answer.
      {"500 six times", nlohmann::json::array({busy, busy, busy, busy, busy, busy}), false, 6, 62.0, 63.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FakeTree tree(GetParam(), {{"Docs/a.txt", "alpha"}, {"Docs/b.txt", "bravo"}, {"Docs/Sub/c.txt", "charlie"}});
    const std::string folder = tree.id("Docs");
    const auto [host, path] = listing_target(folder);
    shared_oauth_fake().script(host, path, row.replies);
    const double start = clock_.seconds();
    auto files = scanner::list_folder_for_scan(tree.record.access_token, tree.provider_key(), folder, "Docs");
    EXPECT_EQ(shared_oauth_fake().requests(host, path).size(), row.requests);
    EXPECT_GE(clock_.seconds() - start, row.waited_at_least);
    EXPECT_LT(clock_.seconds() - start, row.waited_below);
    if (row.succeeds) {
      ASSERT_TRUE(files) << files.error().text;
      EXPECT_EQ(files->size(), 3u);
    } else {
      ASSERT_FALSE(files) << "a refused listing reported success";
      EXPECT_NE(files.error().text.find(row.replies.back()["status"].dump()), std::string::npos) << files.error().text;
    }
  }
}

// The services' documented rate-limit replies, from the fake's own rules rather than a script: waited out
// like a 429 (Drive names no wait: the back-off's 2 and 4 s; the others' Retry-After of 3 s each).
TEST_P(ListingErrors, TheServicesOwnRateLimitRepliesAreWaitedOut) {
  const std::string service(descriptor(GetParam()).fake.name);
  FakeTree tree(GetParam(), {{"Docs/a.txt", "alpha"}, {"Docs/b.txt", "bravo"}, {"Docs/Sub/c.txt", "charlie"}});
  const std::string folder = tree.id("Docs");
  const auto [host, path] = listing_target(folder);
  shared_oauth_fake().control(
      {{"rateLimit", {{"service", service}, {"call", "list"}, {"count", 2}, {"retryAfter", 3}}}});
  const double start = clock_.seconds();
  auto files = scanner::list_folder_for_scan(tree.record.access_token, tree.provider_key(), folder, "Docs");
  ASSERT_TRUE(files) << files.error().text;
  EXPECT_EQ(files->size(), 3u);
  EXPECT_EQ(shared_oauth_fake().requests(host, path).size(), 3u);
  EXPECT_GE(clock_.seconds() - start, 6.0);
  EXPECT_LT(clock_.seconds() - start, 7.0);
}

INSTANTIATE_TEST_SUITE_P(Services, ListingErrors, ::testing::ValuesIn(all_services()), service_name);
INSTANTIATE_TEST_SUITE_P(Services, Browsing, ::testing::ValuesIn(all_services()), service_name);
INSTANTIATE_TEST_SUITE_P(Services, ScanListing, ::testing::ValuesIn(all_services()), service_name);
INSTANTIATE_TEST_SUITE_P(Services, Deletion, ::testing::ValuesIn(all_services()), service_name);

}  // namespace
}  // namespace qd::conformance
