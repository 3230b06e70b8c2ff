// The deep scan of one generated tree (QD_BENCH_FILES files in QD_BENCH_FOLDERS folders, by default 10,000
// in 500) on the WebDAV peer over plain HTTP and over HTTPS, QD_BENCH_ROUNDS times each (default 3),
// interleaved, in one run. Prints each scan's wall time, the connections it opened (over HTTPS each is one
// TLS handshake), its requests and the most service calls in flight at once, then the median times and
// their ratio. When the Azure peer runs too, the same for a deep scan over HTTPS through its relay (set
// QD_BENCH_SKIP_AZURE to leave it out). Needs a build with QD_TEST_SEAMS; run it with the peers' settings in
// the environment (scripts/peers/start-all DIR > peers.env; set -a; . peers.env; set +a). Not a test: it
// asserts nothing.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/azure/azurite_test_support.h"
#include "platform/http/http.h"
#include "scanner/peer_services_test_support.h"
#include "scanner/scan.h"
#include "scanner/scan_test_support.h"

#include "bench_env.h"
#include "bench_tree.h"

namespace fs = std::filesystem;
using namespace qd;

namespace {

using bench::env_number;

const std::size_t kFiles = env_number("QD_BENCH_FILES", 10000);
const std::size_t kFolders = env_number("QD_BENCH_FOLDERS", 500);
const std::size_t kRounds = env_number("QD_BENCH_ROUNDS", 3);

std::string path_of(std::size_t i) { return bench::tree_path_of(i, kFolders); }
std::string content_of(std::size_t i) { return bench::tree_content_of(i); }

// Service calls (listings and partial hashes) made, and the most that ran at once.
struct Calls {
  std::atomic<std::uint64_t> made{0};
  std::atomic<int> running{0}, peak{0};
  void enter() {
    ++made;
    const int now = ++running;
    int seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
  }
  void leave() { --running; }
};

scanner::ScanSteps counted(Calls& calls) {
  auto s = scanner::default_scan_steps();
  auto list = s.list_folder;
  s.list_folder = [list, &calls](std::string_view token, const auto& key, std::string_view id,
                                 std::string_view label) {
    calls.enter();
    auto out = list(token, key, id, label);
    calls.leave();
    return out;
  };
  auto hash = s.partial_hash;
  s.partial_hash = [hash, &calls](const ScanFile& f, const auto& key, std::string_view token) {
    calls.enter();
    auto out = hash(f, key, token);
    calls.leave();
    return out;
  };
  return s;
}

struct Scan {
  double seconds = 0;
  std::uint64_t connections = 0, calls = 0;
  int peak = 0;
  std::size_t groups = 0;
  std::string status;
};

Scan deep_scan(const std::string& provider, const std::string& token, const std::string& folder) {
  Calls calls;
  auto app = std::make_shared<scanner::testing::ScanEvents>();
  StorageData record;
  record.access_token = token;
  const auto opened = http::testing::new_connections();
  const auto start = std::chrono::steady_clock::now();
  auto result = scanner::run_scan(counted(calls), app, provider, record, std::vector<std::string>{folder}, "deep");
  Scan out;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.connections = http::testing::new_connections() - opened;
  out.calls = calls.made.load();
  out.peak = calls.peak.load();
  out.groups = app->final_groups().size();
  out.status = result ? app->last_status() : result.error().text;
  return out;
}

void print(const char* peer, const char* scheme, const Scan& s) {
  std::printf("| %-5s | %-5s | %8.2f s | %11llu | %6llu | %9d | %6zu | %s\n", peer, scheme, s.seconds,
              static_cast<unsigned long long>(s.connections), static_cast<unsigned long long>(s.calls), s.peak,
              s.groups, s.status.c_str());
  std::fflush(stdout);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::string random_name() {
  std::random_device rd;
  return "qd-bench-" + std::to_string(rd());
}

void write_tree(const fs::path& dir) {
  for (std::size_t i = 0; i < kFiles; ++i) {
    const fs::path p = dir / path_of(i);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content_of(i);
  }
  if (const passwd* web = ::getpwnam("www-data")) {
    if (::chown(dir.c_str(), web->pw_uid, web->pw_gid) != 0) return;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (::chown(e.path().c_str(), web->pw_uid, web->pw_gid) != 0) return;
    }
  }
}

void bench_dav() {
  auto root = env("QD_PEER_DAV_ROOT"), url = env("QD_PEER_DAV_URL"), https = env("QD_PEER_DAV_HTTPS_URL"),
       ca = env("QD_PEER_DAV_CA"), user = env("QD_PEER_DAV_USER"), pass = env("QD_PEER_DAV_PASS");
  if (!root || !url || !https || !ca || !user || !pass) {
    std::printf("the WebDAV peer with HTTPS is not running\n");
    return;
  }
  std::ifstream ca_in(*ca);
  std::stringstream ca_text;
  ca_text << ca_in.rdbuf();
  http::testing::reset();
  http::testing::set_extra_ca_pem(ca_text.str());

  const std::string name = random_name();
  const fs::path dir = fs::path(*root) / name;
  write_tree(dir);
  const auto folder = scanner::testing::selected_folder("/" + name + "/", name);
  std::vector<double> plain, tls;
  for (std::size_t round = 0; round < kRounds; ++round) {
    const Scan p = deep_scan("Nextcloud", *user + ":::" + *pass + ":::" + *url, folder);
    print("DAV", "http", p);
    const Scan t = deep_scan("Nextcloud", *user + ":::" + *pass + ":::" + *https, folder);
    print("DAV", "https", t);
    plain.push_back(p.seconds);
    tls.push_back(t.seconds);
  }
  const double mp = median(plain), mt = median(tls);
  std::printf("DAV deep scan, median of %zu: http %.2f s, https %.2f s, https/http %.3f\n", kRounds, mp, mt,
              mp > 0 ? mt / mp : 0);
  fs::remove_all(dir);
  http::testing::reset();
}

void bench_azure() {
  auto peer = azure::testing::AzuritePeer::from_env();
  if (!peer) return;
  azure::testing::TestContainer container(*peer);
  if (!container.created()) return;
  bench::upload_tree(kFiles, kFolders,
                     [&](const std::string& path, const std::string& body) { container.put(path, body); });
  scanner::testing::AzureRelay relay(*peer);
  const auto folder = scanner::testing::selected_folder(container.name(), container.name());
  for (std::size_t round = 0; round < kRounds; ++round) {
    print("Azure", "https", deep_scan("Azure Blob Storage", peer->token(), folder));
  }
}

}  // namespace

int main() {
  const std::string data = (fs::temp_directory_path() / random_name()).string();
  fs::create_directories(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  std::printf("%zu files in %zu folders; connections: opened by the scan (over https: TLS handshakes)\n", kFiles,
              kFolders);
  std::printf("| peer  | over  | wall       | connections | calls  | in flight | groups | status\n");
  bench_dav();
  if (!env("QD_BENCH_SKIP_AZURE")) bench_azure();
  fs::remove_all(data);
  return 0;
}
