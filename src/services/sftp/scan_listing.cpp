#include "services/sftp/scan_listing.h"

#include <chrono>
#include <cstdio>

#include "platform/runtime/utf8.h"
#include "services/server_folder_walk.h"
#include "services/server_scan_listing.h"
#include "services/sftp/session.h"

namespace qd::services::sftp {
namespace {

constexpr unsigned long kTypeMask = 0170000;
constexpr unsigned long kDirectory = 0040000;
constexpr unsigned long kLink = 0120000;

bool has_type(const qd::sftp::DirEntry& entry, unsigned long type) {
  return entry.permissions && (*entry.permissions & kTypeMask) == type;
}

bool is_usable_name(std::string_view name) {
  return name != "." && name != ".." && !name.empty() &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos && utf8::is_valid(name);
}

}  // namespace

std::string utc_day(std::uint64_t epoch_seconds) {
  using namespace std::chrono;
  const sys_days day = floor<days>(sys_seconds(seconds(static_cast<seconds::rep>(epoch_seconds))));
  const year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

qd::Result<std::vector<qd::ScanFile>> list_sftp_tree_blocking(
    std::string_view host, std::uint16_t port, std::string_view user, std::string_view password,
    std::string_view folder_id, std::string_view folder_label, qd::net::Timeouts timeouts) {
  if (folder_id.find('\0') != std::string_view::npos)
    return fail("Invalid SFTP folder path: it contains a NUL character");
  const std::string dir = folder_id.empty() || folder_id == "/" ? "." : std::string(folder_id);
  if (auto why = path_refusal(dir)) {
    log_folder_skipped(folder_label, *why);
    return std::vector<qd::ScanFile>{};
  }

  auto connection = open_sftp_files(host, port, user, password, timeouts);
  if (!connection) return std::unexpected(connection.error());
  auto& sftp = connection->sftp;

  // A folder reached through a link has a canonical path other than its parent's plus its name. A path
  // that cannot be resolved leaves the check out; a broken session shows at the directory read below.
  if (const auto parent = split_parent(dir)) {
    auto parent_real = sftp.real_path(parent->parent);
    auto real = parent_real ? sftp.real_path(dir) : parent_real;
    if (parent_real && real) {
      if (auto why = link_refusal(*parent_real, parent->name, *real)) {
        log_folder_skipped(folder_label, *why);
        return std::vector<qd::ScanFile>{};
      }
    }
  }

  auto entries = sftp.read_dir(dir);
  if (!entries) return std::unexpected(entries.error());
  std::vector<qd::ScanFile> files;
  if (!*entries) return files;
  const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
  for (const auto& entry : **entries) {
    if (!is_usable_name(entry.name) || has_type(entry, kLink)) continue;
    qd::ScanFile file;
    file.id = prefix + entry.name;
    file.name = entry.name;
    file.modified = entry.modified ? utc_day(*entry.modified) : "";
    file.path = std::string(folder_label) + "/" + entry.name;
    file.size = entry.size.value_or(0);
    file.is_folder = has_type(entry, kDirectory);
    files.push_back(std::move(file));
  }
  return files;
}

Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine) {
  return list_server_folder(list_sftp_tree_blocking, 22, "Invalid SFTP credentials", access_token, folder_id,
                            folder_label, engine);
}

}  // namespace qd::services::sftp
