// A fast scan of one generated tree (QD_BENCH_FOLDERS folders of QD_BENCH_FILES files each, by default 20 of
// 60, in pages of QD_BENCH_PAGE entries, by default 25) on the HTTPS fake of each throttled service, through
// run_scan with the product's services. Every listing page waits its turn at the process-wide request
// throttle, so the scan cannot take less than 200 ms per request: prints the wall time, the listing requests
// the fake saw, that floor and the ratio of the two (target: at most 1.05). The first page of a scan passes at
// once when the throttle's last pass is older than 200 ms, so a ratio just under 1 is the floor met: the
// strict bound is 200 ms per request but one. Not a test: it asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "oauth_fake.h"
#include "requests/throttle.h"
#include "platform/http/http.h"
#include "scanner/scan.h"
#include "scanner/scan_test_support.h"
#include "services/capabilities.h"

#include "bench_env.h"

namespace fs = std::filesystem;
using namespace qd;
using nlohmann::json;

namespace {

using bench::env_number;

const std::size_t kFolders = env_number("QD_BENCH_FOLDERS", 20);
const std::size_t kFiles = env_number("QD_BENCH_FILES", 60);
const std::size_t kPage = env_number("QD_BENCH_PAGE", 25);
constexpr const char* kTop = "Bench";

// The tree below one top folder; one file in ten repeats the name and content of the file before it in the
// next folder, so that the scan forms groups as it goes.
json make_tree() {
  json folders = json::array();
  for (std::size_t f = 0; f < kFolders; ++f) {
    json files = json::array();
    for (std::size_t i = 0; i < kFiles; ++i) {
      const std::size_t n = (i % 10 == 9 && f > 0) ? (f - 1) * kFiles + i : f * kFiles + i;
      files.push_back({{"name", "file " + std::to_string(n) + ".txt"},
                       {"content", std::string(50 + n % 97, static_cast<char>('a' + n % 26)) + std::to_string(n)},
                       {"modified", "2024-03-05T10:20:30Z"}});
    }
    folders.push_back({{"name", "folder " + std::to_string(f)}, {"folder", true}, {"children", files}});
  }
  return json::array({{{"name", kTop}, {"folder", true}, {"children", folders}}});
}

// The fake's requests that list a folder, in the paths each service lists by.
std::size_t listing_requests(auth::testing::OAuthFake& fake) {
  std::size_t count = 0;
  for (const auto& r : fake.requests()) {
    const std::string path = r["path"];
    if (path == "/drive/v3/files" || path.ends_with("/children") || path.starts_with("/2/files/list_folder")) {
      ++count;
    }
  }
  return count;
}

void run(auth::testing::OAuthFake& fake, services::Service service, const std::string& name) {
  fake.reset();
  fake.install_seams();
  http::testing::set_loopback_only(true);
  const auto tokens = fake.issue(name);
  StorageData record;
  record.access_token = tokens["access_token"].get<std::string>();
  if (tokens.contains("refresh_token")) record.refresh_token = tokens["refresh_token"].get<std::string>();
  // Far from expiry, so that no refresh adds a request.
  record.expires_at = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
      3600);
  fake.control({{"pageSize", {{name, kPage}}}});
  const json tree = fake.load_tree(name, make_tree());
  const std::string top = auth::testing::OAuthFake::id_at(tree, std::string("/") + kTop);
  const std::size_t before = listing_requests(fake);

  const std::string provider(services::capabilities(service).names.front());
  auto app = std::make_shared<scanner::testing::ScanEvents>();
  const auto start = std::chrono::steady_clock::now();
  auto result = scanner::run_scan(scanner::default_scan_steps(), app, provider, record,
                                  {scanner::testing::selected_folder(top, kTop)}, "fast");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const std::size_t requests = listing_requests(fake) - before;
  const double floor = std::chrono::duration<double>(requests::kThrottleSpacing).count() * static_cast<double>(requests);
  const auto last = app->progress().empty() ? json{} : app->progress().back();
  std::printf("| %-12s | %8.2f s | %8zu | %8.2f s | %5.3f | %6llu | %6zu | %s\n", provider.c_str(), seconds,
              requests, floor, floor > 0 ? seconds / floor : 0.0,
              static_cast<unsigned long long>(last.value("scanned_files", 0)), app->groups().size(),
              result ? app->last_status().c_str() : result.error().text.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  std::random_device rd;
  const fs::path data = fs::temp_directory_path() / ("qd-bench-" + std::to_string(rd()));
  fs::create_directories(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);  // the activity log stays out of the user's data
  {
    auth::testing::OAuthFake fake;
    std::printf("%zu folders of %zu files, pages of %zu\n", kFolders, kFiles, kPage);
    std::printf("| service      | wall       | requests | floor      | ratio | files  | groups | status\n");
    run(fake, services::Service::google_drive, "google");
    run(fake, services::Service::onedrive, "onedrive");
    run(fake, services::Service::dropbox, "dropbox");
  }
  fs::remove_all(data);
  return 0;
}
