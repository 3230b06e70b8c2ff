// A fast and a deep scan of one generated tree (QD_BENCH_FILES files in QD_BENCH_FOLDERS folders, by
// default 10,000 in 500) on each real peer that is running, through run_scan with the product's services.
// Prints wall time, folder listings, partial hashes asked for and the bytes the successful ones read. Run through
// bench/run-peers, which sources the peers' settings. Not a test: it asserts nothing.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chunk_hasher/partial_hash.h"
#include "platform/azure/azurite_test_support.h"
#include "platform/s3/s3_peer_test_support.h"
#include "scanner/peer_services_test_support.h"
#include "scanner/scan.h"
#include "scanner/scan_test_support.h"

#include "bench_env.h"
#include "bench_tree.h"

namespace fs = std::filesystem;
using namespace qd;

namespace {

using bench::env_number;

// Both sizes are read from the environment once, during static initialisation, before main runs.
const std::size_t kFiles = env_number("QD_BENCH_FILES", 10000);
const std::size_t kFolders = env_number("QD_BENCH_FOLDERS", 500);

// Path and content depend only on the index, so every peer receives the same tree.
std::string path_of(std::size_t i) { return bench::tree_path_of(i, kFolders); }
std::string content_of(std::size_t i) { return bench::tree_content_of(i); }

// Atomics, because the scan may call the steps from several threads at once.
struct Counts {
  std::atomic<std::uint64_t> listings{0}, hashes{0}, bytes{0};
};

// The product's step functions are copied into the lambdas, so each wrapper calls the original
// step and not itself. counts is held by reference, so it must outlive the scan; run keeps it in
// scope for the whole run_scan call.
scanner::ScanSteps counted(Counts& counts) {
  auto s = scanner::default_scan_steps();
  auto list = s.list_folder;
  s.list_folder = [list, &counts](std::string_view token, const auto& key, std::string_view id,
                                  std::string_view label) {
    ++counts.listings;
    return list(token, key, id, label);
  };
  auto hash = s.partial_hash;
  s.partial_hash = [hash, &counts](const ScanFile& f, const auto& key, std::string_view token) {
    ++counts.hashes;
    auto digest = hash(f, key, token);
    // A refused hash (FTP, SFTP) reads nothing; a done one read exactly its ranges.
    const auto r = chunk_hasher::partial_hash_ranges(f.size);
    // Ranges are inclusive: a range from 0 to 4095 adds 4096 bytes. A second range is added only
    // when second_end is nonzero, and nothing is added for a failed digest or an empty file.
    if (digest && f.size > 0) {
      counts.bytes += (r.first_end - r.first_start + 1) + (r.second_end ? r.second_end - r.second_start + 1 : 0);
    }
    return digest;
  };
  return s;
}

void run(const std::string& peer, const std::string& provider, const std::string& token,
         const std::vector<std::string>& selection) {
  // Each mode gets a fresh Counts and ScanEvents, so the deep row carries no figures over from the
  // fast one. The files column comes from the last progress event's scanned_files.
  for (const char* mode : {"fast", "deep"}) {
    Counts counts;
    auto app = std::make_shared<scanner::testing::ScanEvents>();
    StorageData record;
    record.access_token = token;
    const auto start = std::chrono::steady_clock::now();
    auto result = scanner::run_scan(counted(counts), app, provider, record, selection, mode);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto last = app->progress().empty() ? nlohmann::json{} : app->progress().back();
    std::printf("| %-8s | %-4s | %8.2f s | %6llu | %7llu | %6llu | %10llu | %6zu | %s\n", peer.c_str(), mode,
                seconds, static_cast<unsigned long long>(last.value("scanned_files", 0)),
                static_cast<unsigned long long>(counts.listings.load()),
                static_cast<unsigned long long>(counts.hashes.load()),
                static_cast<unsigned long long>(counts.bytes.load()), app->final_groups().size(),
                result ? app->last_status().c_str() : result.error().text.c_str());
    std::fflush(stdout);
  }
}

// Writes the tree into `dir` and hands it to the owner of `owner_of` (the account the server acts as).
void write_tree(const fs::path& dir, const fs::path& owner_of) {
  for (std::size_t i = 0; i < kFiles; ++i) {
    const fs::path p = dir / path_of(i);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content_of(i);
  }
  // The uid and gid of owner_of are copied to every entry; lchown changes symlinks themselves and
  // does not follow them. The first failure stops the loop silently and leaves the rest as
  // written.
  struct stat st {};
  if (::stat(owner_of.c_str(), &st) != 0) return;
  if (::lchown(dir.c_str(), st.st_uid, st.st_gid) != 0) return;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (::lchown(e.path().c_str(), st.st_uid, st.st_gid) != 0) return;
  }
}

std::string random_name() {
  std::random_device rd;
  return "qd-bench-" + std::to_string(rd());
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

void bench_dav() {
  auto root = env("QD_PEER_DAV_ROOT"), url = env("QD_PEER_DAV_URL"), user = env("QD_PEER_DAV_USER"),
       pass = env("QD_PEER_DAV_PASS");
  if (!root || !url || !user || !pass) return;
  const std::string name = random_name();
  const fs::path dir = fs::path(*root) / name;
  write_tree(dir, *root);
  // When a www-data account exists, it overrides the owner set from the root folder. A failure on
  // the top folder is reported, but the run goes on.
  if (const passwd* web = ::getpwnam("www-data")) {
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (::chown(e.path().c_str(), web->pw_uid, web->pw_gid) != 0) break;
    }
    if (::chown(dir.c_str(), web->pw_uid, web->pw_gid) != 0) std::fprintf(stderr, "chown failed\n");
  }
  // The token joins user, password and server URL with ":::"; the selected folder's id is
  // "/name/".
  run("DAV", "Nextcloud", *user + ":::" + *pass + ":::" + *url,
      {scanner::testing::selected_folder("/" + name + "/", name)});
  fs::remove_all(dir);
}

void bench_file_server(const char* prefix, const std::string& provider, const std::string& id_prefix) {
  // prefix plus the field gives the variable's name, for example QD_PEER_FTP_HOST.
  auto get = [&](const char* what) { return env((std::string(prefix) + what).c_str()); };
  auto host = get("HOST"), port = get("PORT"), user = get("USER"), pass = get("PASS"), root = get("ROOT");
  if (!host || !port || !user || !pass || !root) return;
  const std::string name = random_name();
  const fs::path dir = fs::path(*root) / name;
  fs::create_directories(dir);
  write_tree(dir, *root);
  // The folder id is id_prefix joined to the name: "/name" for FTP, "./name" for SFTP.
  run(provider, provider, *user + ":::" + *pass + ":::" + *host + ":" + *port,
      {scanner::testing::selected_folder(id_prefix + name, name)});
  fs::remove_all(dir);
}

void bench_s3() {
  auto peer = s3::testing::S3Peer::from_env();
  if (!peer) return;
  s3::testing::TestBucket bucket(*peer);
  if (!bucket.created()) return;
  bench::upload_tree(kFiles, kFolders,
                     [&](const std::string& path, const std::string& body) { bucket.put(path, body); });
  // An S3 selection's id is "bucket:" followed by the bucket name.
  run("S3", "Amazon S3", peer->token(), {scanner::testing::selected_folder("bucket:" + bucket.name(), bucket.name())});
}

void bench_azure() {
#ifdef QD_TEST_SEAMS
  auto peer = azure::testing::AzuritePeer::from_env();
  if (!peer) return;
  azure::testing::TestContainer container(*peer);
  if (!container.created()) return;
  bench::upload_tree(kFiles, kFolders,
                     [&](const std::string& path, const std::string& body) { container.put(path, body); });
  // The relay object stays alive until the scan in run below has finished.
  scanner::testing::AzureRelay relay(*peer);
  run("Azure", "Azure Blob Storage", peer->token(),
      {scanner::testing::selected_folder(container.name(), container.name())});
  // Blobs go with the container.
#endif
}

// QD_BENCH_PEERS, when set, names the peers to run ("dav,s3,azure,ftp,sftp").
bool wanted(const char* peer) {
  const char* list = std::getenv("QD_BENCH_PEERS");
  // Wrapping both the list and the name in commas matches whole entries only: "dav,s3" contains
  // ",s3," but not ",s,". An unset or empty list runs every peer.
  return !list || !*list || ("," + std::string(list) + ",").find("," + std::string(peer) + ",") != std::string::npos;
}

}  // namespace

int main() {
  // XDG_DATA_HOME points to a fresh temporary folder, which is removed at the end of main.
  const std::string data = (fs::temp_directory_path() / random_name()).string();
  fs::create_directories(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);  // the SFTP host keys stay out of the user's data
  std::printf("%zu files in %zu folders\n", kFiles, kFolders);
  std::printf("| peer     | mode | wall       | files  | listings | hashes | bytes read | groups | status\n");
  // Peers run one after another in this order; each one returns quietly when its settings are
  // missing.
  if (wanted("dav")) bench_dav();
  if (wanted("s3")) bench_s3();
  if (wanted("azure")) bench_azure();
  if (wanted("ftp")) bench_file_server("QD_PEER_FTP_", "FTP", "/");
  if (wanted("sftp")) bench_file_server("QD_PEER_SFTP_", "SFTP", "./");
  fs::remove_all(data);
  return 0;
}
