#pragma once
// The key-value store facility behind the page's connection store: one JSON object per file, read once per
// run on first open, written whole (indented, atomically, mode 0600 in a 0700 folder) at each save. Only the
// fixed file "connections.bin" in the app's data folder can be opened. No GTK here; the shell adds the
// 100 ms autosave and the save at exit.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qd::shell {

inline constexpr std::string_view kStoreFileName = "connections.bin";
inline constexpr std::string_view kConnectionsKey = "qd_cloud_connections";
inline constexpr std::string_view kSealedPrefix = "sealed-credential:";

// Turns one clear secret into its sealed text ("sealed-credential:..."), or fails with a text that does not
// contain the secret.
using Sealer = std::function<std::expected<std::string, std::string>(std::string_view clear)>;

// $XDG_DATA_HOME/<identifier> when XDG_DATA_HOME is an absolute path, else $HOME/.local/share/<identifier>.
std::filesystem::path app_data_folder(std::string_view identifier);

// The indented file form: two spaces per level, "name": value, "{}" for an empty object, no final newline.
std::string store_file_text(const nlohmann::ordered_json& object);

// Told once when an unreadable store file was kept aside at open: the file, where it went, and why it could
// not be used ("is not a JSON object", "cannot be read: ...").
using SetAsideNotice = std::function<void(const std::filesystem::path& file,
                                          const std::filesystem::path& aside, const std::string& why)>;

class KeyValueStore {
 public:
  // Reads `folder`/`name`, after removing the temporary files that a save killed midway left there. A
  // missing file gives an empty store. A file that cannot be read or parsed as a JSON object is renamed
  // aside ("<name>.corrupt-<UTC time>") and the store starts empty; if it cannot be moved, the store refuses
  // to save so the unread file is never replaced.
  KeyValueStore(std::filesystem::path folder, std::string name, Sealer sealer);

  std::optional<nlohmann::ordered_json> get(std::string_view key) const;
  void set(std::string_view key, nlohmann::ordered_json value);

  // Seals every clear secret of the connection records (accessToken, refreshToken), in memory too, then
  // writes the file. Fails with a text for the page when a secret cannot be sealed or the write fails; the
  // memory keeps every change either way.
  std::expected<void, std::string> save();

  bool dirty() const;
  const std::filesystem::path& file() const { return file_; }
  // Where an unreadable file was moved, when that happened at open.
  const std::optional<std::filesystem::path>& set_aside() const { return set_aside_; }
  // Why the file was set aside; empty when it was not.
  const std::string& set_aside_reason() const { return set_aside_reason_; }
  // The name of the file kept aside, the first time it is asked; nothing after that or when none was.
  std::optional<std::string> take_set_aside_name();

 private:
  std::expected<void, std::string> seal_secrets();

  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  std::filesystem::path file_;
  Sealer sealer_;
  nlohmann::ordered_json data_ = nlohmann::ordered_json::object();
  bool dirty_ = false;
  std::optional<std::filesystem::path> set_aside_;
  std::string set_aside_reason_;
  bool set_aside_taken_ = false;
  std::optional<std::string> blocked_;  // why saving is refused
};

// The facility's registry of open stores, addressed by the resource id the page holds.
class StoreRegistry {
 public:
  StoreRegistry(std::filesystem::path folder, Sealer sealer, SetAsideNotice on_set_aside = {});

  // Opens the store file `path` (only "connections.bin" is accepted). Opening the same path again in a run
  // gives the same id and the same store, without reading the file again.
  std::expected<std::uint64_t, std::string> load(std::string_view path);
  std::shared_ptr<KeyValueStore> find(std::uint64_t rid) const;
  // Saves every open store; returns the texts of the saves that failed, one per line.
  std::expected<void, std::string> save_all();

 private:
  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  Sealer sealer_;
  SetAsideNotice on_set_aside_;
  std::map<std::string, std::uint64_t, std::less<>> by_path_;
  std::map<std::uint64_t, std::shared_ptr<KeyValueStore>> stores_;
  std::uint64_t next_rid_ = 1;
};

}  // namespace qd::shell
