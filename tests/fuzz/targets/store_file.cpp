// The connection store file, read at start: any bytes in connections.bin, opened, saved and opened again.
// Promises: a file that is not a JSON object is kept aside byte for byte (a connection is never lost
// because the file could not be understood); a saved file holds no clear secret in any connection record;
// the saved file reads back to the data that was saved.
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "platform/shell/store.h"

namespace {

namespace fs = std::filesystem;
using qd::shell::KeyValueStore;

// The run's own temporary folder, removed when the run ends.
const fs::path& run_folder() {
  static const fs::path path = [] {
    // A memory file system when there is one: every save syncs the file, which a disk makes slow.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "qd-fuzz-store-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) __builtin_trap();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(run_folder(), ignored);
    });
    return fs::path(pattern);
  }();
  return path;
}

// The store's folder, created by the first save as in the app.
fs::path folder() { return run_folder() / "data"; }

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool is_clear_secret(const nlohmann::ordered_json& value) {
  return value.is_string() && !value.get_ref<const std::string&>().empty() &&
         !value.get_ref<const std::string&>().starts_with(qd::shell::kSealedPrefix);
}

qd::shell::Sealer sealer() {
  return [](std::string_view clear) -> std::expected<std::string, std::string> {
    if (clear.size() > 4096) return std::unexpected("too long to seal");
    return std::string(qd::shell::kSealedPrefix) + std::to_string(clear.size());
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = qd::fuzz::as_text(data, size);
  std::error_code ec;
  fs::remove_all(folder(), ec);
  fs::create_directories(folder(), ec);
  const fs::path file = folder() / qd::shell::kStoreFileName;
  {
    std::ofstream out(file, std::ios::binary);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  KeyValueStore store(folder(), std::string(qd::shell::kStoreFileName), sealer());
  if (store.set_aside()) {
    QD_FUZZ_CHECK(read_all(*store.set_aside()) == input);
    QD_FUZZ_CHECK(!fs::exists(file));
    return 0;
  }
  if (!store.save()) return 0;
  const auto saved = nlohmann::ordered_json::parse(read_all(file), nullptr, false);
  QD_FUZZ_CHECK(!saved.is_discarded() && saved.is_object());
  if (auto connections = saved.find(qd::shell::kConnectionsKey);
      connections != saved.end() && connections->is_object()) {
    for (const auto& [provider, record] : connections->items()) {
      if (!record.is_object()) continue;
      for (const char* field : {"accessToken", "refreshToken", "access_token", "refresh_token"})
        if (auto f = record.find(field); f != record.end()) QD_FUZZ_CHECK(!is_clear_secret(*f));
    }
  }
  KeyValueStore again(folder(), std::string(qd::shell::kStoreFileName), sealer());
  QD_FUZZ_CHECK(!again.set_aside());
  QD_FUZZ_CHECK(again.get(qd::shell::kConnectionsKey) == store.get(qd::shell::kConnectionsKey));
  return 0;
}
