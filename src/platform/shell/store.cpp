#include "platform/shell/store.h"

#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/fs/atomic_file.h"

namespace qd::shell {
namespace {

using json = nlohmann::ordered_json;

std::string utc_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// Reads the whole file; nothing when it does not exist; an error text when it exists but cannot be read.
std::expected<std::optional<std::string>, std::string> read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    int err = errno;
    std::error_code ec;
    if (!std::filesystem::exists(p, ec) && !ec) return std::optional<std::string>{};
    return std::unexpected(std::string(std::strerror(err)));
  }
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::unexpected(std::string("read error"));
  return std::optional<std::string>(ss.str());
}

bool is_clear_secret(const json& v) {
  return v.is_string() && !v.get_ref<const std::string&>().empty() &&
         !v.get_ref<const std::string&>().starts_with(kSealedPrefix);
}

}  // namespace

std::filesystem::path app_data_folder(std::string_view identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / identifier;
  const char* home = std::getenv("HOME");
  std::filesystem::path base = home && home[0] ? home : "/";
  return base / ".local" / "share" / identifier;
}

std::string store_file_text(const json& object) {
  return object.dump(2, ' ', false, json::error_handler_t::replace);
}

KeyValueStore::KeyValueStore(std::filesystem::path folder, std::string name, Sealer sealer)
    : folder_(std::move(folder)), file_(folder_ / name), sealer_(std::move(sealer)) {
  fs::remove_stale_temporaries(file_);
  auto text = read_text(file_);
  std::string why;
  if (!text) {
    why = "cannot be read: " + text.error();
  } else if (!*text) {
    return;  // no file yet
  } else {
    json parsed = json::parse(**text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
      data_ = std::move(parsed);
      return;
    }
    why = "is not a JSON object";
  }
  // Keep the old file: a connection is never destroyed because the file could not be understood.
  std::filesystem::path aside = file_;
  aside += ".corrupt-" + utc_stamp();
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(aside, ec); ++n) {
    aside = file_;
    aside += ".corrupt-" + utc_stamp() + "-" + std::to_string(n);
  }
  std::filesystem::rename(file_, aside, ec);
  if (ec) {
    blocked_ = "the file " + file_.string() + " " + why + " and cannot be kept aside (" + ec.message() + ")";
  } else {
    set_aside_ = aside;
    set_aside_reason_ = why;
  }
}

std::optional<std::string> KeyValueStore::take_set_aside_name() {
  std::lock_guard lock(mutex_);
  if (!set_aside_ || set_aside_taken_) return std::nullopt;
  set_aside_taken_ = true;
  return set_aside_->filename().string();
}

std::optional<json> KeyValueStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void KeyValueStore::set(std::string_view key, json value) {
  std::lock_guard lock(mutex_);
  data_[std::string(key)] = std::move(value);
  dirty_ = true;
}

bool KeyValueStore::dirty() const {
  std::lock_guard lock(mutex_);
  return dirty_;
}

std::expected<void, std::string> KeyValueStore::seal_secrets() {
  auto it = data_.find(kConnectionsKey);
  if (it == data_.end() || !it->is_object()) return {};
  for (auto& [provider, record] : it->items()) {
    if (!record.is_object()) continue;
    for (const char* field : {"accessToken", "refreshToken", "access_token", "refresh_token"}) {
      auto f = record.find(field);
      if (f == record.end() || !is_clear_secret(*f)) continue;
      if (!sealer_)
        return std::unexpected("Failed to save " + file_.filename().string() + ": the credentials of " +
                               provider + " cannot be protected (no sealing is available)");
      auto sealed = sealer_(f->get_ref<const std::string&>());
      if (!sealed)
        return std::unexpected("Failed to save " + file_.filename().string() + ": the credentials of " +
                               provider + " cannot be protected: " + sealed.error());
      *f = std::move(*sealed);
    }
  }
  return {};
}

std::expected<void, std::string> KeyValueStore::save() {
  std::lock_guard lock(mutex_);
  if (blocked_) return std::unexpected("Failed to save " + file_.filename().string() + ": " + *blocked_);
  if (auto sealed = seal_secrets(); !sealed) return sealed;
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (ec)
    return std::unexpected("Failed to save " + file_.filename().string() + ": cannot create the folder " +
                           folder_.string() + ": " + ec.message());
  ::chmod(folder_.c_str(), 0700);
  if (auto w = fs::write_file_atomic(file_, store_file_text(data_), 0600); !w)
    return std::unexpected("Failed to save " + file_.filename().string() + ": " + w.error());
  dirty_ = false;
  return {};
}

StoreRegistry::StoreRegistry(std::filesystem::path folder, Sealer sealer, SetAsideNotice on_set_aside)
    : folder_(std::move(folder)), sealer_(std::move(sealer)), on_set_aside_(std::move(on_set_aside)) {}

std::expected<std::uint64_t, std::string> StoreRegistry::load(std::string_view path) {
  if (path != kStoreFileName)
    return std::unexpected("The store file \"" + std::string(path) + "\" is not allowed: only \"" +
                           std::string(kStoreFileName) + "\" in the app's data folder can be opened");
  std::lock_guard lock(mutex_);
  if (auto it = by_path_.find(path); it != by_path_.end()) return it->second;
  auto store = std::make_shared<KeyValueStore>(folder_, std::string(path), sealer_);
  if (store->set_aside() && on_set_aside_)
    on_set_aside_(store->file(), *store->set_aside(), store->set_aside_reason());
  std::uint64_t rid = next_rid_++;
  stores_[rid] = std::move(store);
  by_path_.emplace(std::string(path), rid);
  return rid;
}

std::shared_ptr<KeyValueStore> StoreRegistry::find(std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = stores_.find(rid);
  return it == stores_.end() ? nullptr : it->second;
}

std::expected<void, std::string> StoreRegistry::save_all() {
  std::map<std::uint64_t, std::shared_ptr<KeyValueStore>> stores;
  {
    std::lock_guard lock(mutex_);
    stores = stores_;
  }
  std::string errors;
  for (auto& [rid, store] : stores) {
    if (auto r = store->save(); !r) errors += (errors.empty() ? "" : "\n") + r.error();
  }
  if (!errors.empty()) return std::unexpected(errors);
  return {};
}

}  // namespace qd::shell
