#include "services/ftp/scan_listing.h"

#include "platform/runtime/utf8.h"
#include "services/ftp/session.h"
#include "services/server_folder_walk.h"
#include "services/server_scan_listing.h"

namespace qd::services::ftp {
namespace {

bool has_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

bool is_usable_name(std::string_view name) {
  return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         !has_line_break_or_nul(name) && utf8::is_valid(name);
}

qd::Result<std::vector<qd::ScanFile>> list_ftp_tree_blocking(
    std::string_view host, std::uint16_t port, std::string_view user, std::string_view password,
    std::string_view folder_id, std::string_view folder_label, qd::net::Timeouts timeouts) {
  if (has_line_break_or_nul(folder_id))
    return fail("Invalid FTP folder path: it contains a line break or a NUL character");
  const std::string working = folder_id.empty() || folder_id == "/" ? "/" : std::string(folder_id);
  if (auto why = path_refusal(working)) {
    log_folder_skipped(folder_label, *why);
    return std::vector<qd::ScanFile>{};
  }

  auto session = open_ftp_session(host, port, user, password, timeouts);
  if (!session) return std::unexpected(session.error());

  // A relative folder is taken from the login folder and entered by its full path, since the link check
  // below enters the parent first. When the server names no absolute login folder, the relative path is
  // entered straight from the login folder, without the check.
  std::string full = working;
  if (!working.starts_with('/')) {
    auto login = session->current_folder();
    if (!login) return std::unexpected(login.error());
    if (*login && (*login)->starts_with('/')) full = normalise_path(**login + "/" + working);
  }

  // The server's name of the parent, to tell whether the folder itself is a link. A parent that cannot
  // be entered or named leaves the check out; a broken connection shows at the CWD below.
  const auto parent = full.starts_with('/') ? split_parent(full) : std::nullopt;
  std::optional<std::string> parent_name;
  if (parent && session->change_folder(parent->parent)) {
    if (auto named = session->current_folder(); named && *named) parent_name = **named;
  }
  if (auto cwd = session->change_folder(full); !cwd)
    return fail(cwd.error().kind, "FTP CWD error: " + cwd.error().text);
  if (parent_name) {
    auto here = session->current_folder();
    if (!here) return std::unexpected(here.error());
    if (*here) {
      if (auto why = link_refusal(*parent_name, parent->name, **here)) {
        log_folder_skipped(folder_label, *why);
        return std::vector<qd::ScanFile>{};
      }
    }
  }

  if (auto binary = session->use_binary(); !binary) return std::unexpected(binary.error());
  auto names = session->list_names();
  if (!names) return std::unexpected(names.error());
  std::vector<qd::ScanFile> files;
  if (!*names) return files;
  files.reserve((*names)->size());
  for (const std::string& name : **names) {
    if (!is_usable_name(name)) continue;
    auto size = session->size(name);
    if (!size) return std::unexpected(size.error());
    qd::ScanFile file;
    file.id = working + "/" + name;
    file.name = name;
    file.path = std::string(folder_label) + "/" + name;
    file.size = size->value_or(0);
    file.is_folder = file.size == 0;
    files.push_back(std::move(file));
  }
  return files;
}

Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine) {
  return list_server_folder(list_ftp_tree_blocking, 21, "Invalid FTP credentials", access_token, folder_id,
                            folder_label, engine);
}

}  // namespace qd::services::ftp
