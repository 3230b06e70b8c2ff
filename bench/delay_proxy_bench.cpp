// A fast and a deep scan of one generated tree (QD_BENCH_FILES files in QD_BENCH_FOLDERS folders, by
// default 10,022 in 500) on the WebDAV peer through a loopback relay that holds every request
// QD_BENCH_DELAY_MS (default 50) before handing it on, as a real network's round trip would. The deep scan
// runs with one content read in flight and with the product's number, each printed against its floor: the
// time its own request pattern costs at that delay (listing batches in sequence, then the deep phase's reads
// in sequence at that many in flight). A wall time far above the floor shows waiting beyond the requests; a
// floor that grows shows added round trips. Set QD_BENCH_SKIP_SEQUENTIAL to leave out the one-at-a-time run.
// Run it with the peers' settings in the environment (bench/run-peers does it for peer_scan_bench; the same
// env file works here). Not a test: it asserts nothing.
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "scanner/scan.h"
#include "scanner/scan_test_support.h"
#include "test_support.h"

#include "bench_env.h"
#include "bench_tree.h"
#include "delay_proxy.h"

namespace fs = std::filesystem;
using namespace qd;

namespace {

using bench::env_number;
using test_support::env;

const std::size_t kFiles = env_number("QD_BENCH_FILES", 10022);
const std::size_t kFolders = env_number("QD_BENCH_FOLDERS", 500);
const std::chrono::milliseconds kDelay{env_number("QD_BENCH_DELAY_MS", 50)};

std::string random_name() {
  std::random_device rd;
  return "qd-bench-" + std::to_string(rd());
}

void write_tree(const fs::path& dir) {
  for (std::size_t i = 0; i < kFiles; ++i) {
    const fs::path p = dir / bench::tree_path_of(i, kFolders);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bench::tree_content_of(i);
  }
  if (const passwd* web = ::getpwnam("www-data")) {
    if (::chown(dir.c_str(), web->pw_uid, web->pw_gid) != 0) return;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (::chown(e.path().c_str(), web->pw_uid, web->pw_gid) != 0) return;
    }
  }
}

// "http://127.0.0.1:PORT/rest" split into its port and the rest ("" or "/rest").
std::optional<std::pair<int, std::string>> loopback_port(const std::string& url) {
  const std::string prefix = "http://127.0.0.1:";
  if (!url.starts_with(prefix)) return std::nullopt;
  const auto slash = url.find('/', prefix.size());
  const std::string port = url.substr(prefix.size(), slash - prefix.size());
  return std::pair{std::stoi(port), slash == std::string::npos ? std::string() : url.substr(slash)};
}

struct Outcome {
  double seconds = 0;
  double floor = 0;
  std::uint64_t batches = 0, listings = 0, reads = 0;
  int most_held = 0;
  std::size_t groups = 0;
  std::string status;
};

Outcome scan(bench::DelayProxy& proxy, const std::string& token, const std::string& folder, const char* mode,
             std::size_t in_flight) {
  auto services = scanner::default_scan_steps();
  services.deep_reads_in_flight = in_flight;
  auto app = std::make_shared<scanner::testing::ScanEvents>();
  StorageData record;
  record.access_token = token;
  proxy.reset_counts();
  const auto start = std::chrono::steady_clock::now();
  auto result = scanner::run_scan(services, app, "Nextcloud", record, std::vector<std::string>{folder}, mode);
  Outcome out;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& status : app->statuses()) {
    if (status.starts_with("Scanning: ") || (status.starts_with("Scanning ") && status.ends_with(" folders...")))
      ++out.batches;
  }
  const auto requests = proxy.requests();
  for (const auto& [method, count] : requests) {
    if (method == "PROPFIND") out.listings += count;
    if (method == "GET") out.reads += count;
  }
  // Every file of this tree is read in one request, so the reads pack into rounds of `in_flight`.
  const std::uint64_t read_rounds = (out.reads + in_flight - 1) / in_flight;
  out.floor = std::chrono::duration<double>(kDelay).count() * static_cast<double>(out.batches + read_rounds);
  out.most_held = proxy.most_held();
  out.groups = app->final_groups().size();
  out.status = result ? app->last_status() : result.error().text;
  return out;
}

void print(const char* mode, std::size_t in_flight, const Outcome& o) {
  std::printf("| %-4s | %9zu | %8.2f s | %8.2f s | %5.2f | %7llu | %8llu | %6llu | %4d | %6zu | %s\n", mode, in_flight,
              o.seconds, o.floor, o.floor > 0 ? o.seconds / o.floor : 0.0,
              static_cast<unsigned long long>(o.batches), static_cast<unsigned long long>(o.listings),
              static_cast<unsigned long long>(o.reads), o.most_held, o.groups, o.status.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  auto root = env("QD_PEER_DAV_ROOT"), url = env("QD_PEER_DAV_URL"), user = env("QD_PEER_DAV_USER"),
       pass = env("QD_PEER_DAV_PASS");
  if (!root || !url || !user || !pass) {
    std::printf("the WebDAV peer is not running (QD_PEER_DAV_ROOT/URL/USER/PASS)\n");
    return 0;
  }
  const auto upstream = loopback_port(*url);
  if (!upstream) {
    std::printf("QD_PEER_DAV_URL is not a plain http://127.0.0.1:PORT address\n");
    return 0;
  }
  const std::string name = random_name();
  const fs::path dir = fs::path(*root) / name;
  write_tree(dir);
  bench::DelayProxy proxy(upstream->first, kDelay);
  const std::string token =
      *user + ":::" + *pass + ":::http://127.0.0.1:" + std::to_string(proxy.port()) + upstream->second;
  const auto folder = scanner::testing::selected_folder("/" + name + "/", name);

  std::printf("%zu files in %zu folders, %lld ms per request; floor: (listing batches + read rounds) x delay\n",
              kFiles, kFolders, static_cast<long long>(kDelay.count()));
  std::printf("| mode | in flight | wall       | floor      | /floor | batches | listings | reads  | held | groups | status\n");
  print("fast", scanner::kDeepReadsInFlight,
        scan(proxy, token, folder, "fast", scanner::kDeepReadsInFlight));
  std::optional<Outcome> sequential;
  if (!env("QD_BENCH_SKIP_SEQUENTIAL")) {
    sequential = scan(proxy, token, folder, "deep", 1);
    print("deep", 1, *sequential);
  }
  const Outcome overlapped = scan(proxy, token, folder, "deep", scanner::kDeepReadsInFlight);
  print("deep", scanner::kDeepReadsInFlight, overlapped);
  if (sequential && sequential->seconds > 0) {
    std::printf("deep scan with %zu reads in flight: %.3f x the one-at-a-time time\n", scanner::kDeepReadsInFlight,
                overlapped.seconds / sequential->seconds);
  }
  fs::remove_all(dir);
  return 0;
}
