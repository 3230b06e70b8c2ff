// WebDAV multistatus of the scan listing. Input: "{server path}|{folder path}" NUL reply, or a reply alone
// (listed as "/Docs/" on a server at the host's root).
// Promises: every child is a direct child of the listed folder (its id is the folder's path and one name,
// plus "/" for a folder), no id has a "." or ".." piece, the name has no "/", and the path is the label,
// "/" and the name.
#include <string>

#include "fuzz_check.h"
#include "services/nextcloud/scan_listing.h"

namespace {

std::string folder_base(std::string_view folder) {
  // As the reader takes the folder: trailing "/" characters do not count ("//" is the root).
  std::string base(folder);
  while (base.ends_with('/')) base.pop_back();
  if (!base.starts_with('/')) base.insert(0, "/");
  if (!base.ends_with('/')) base += '/';
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [head, xml] = qd::fuzz::split_at_nul(qd::fuzz::as_text(data, size));
  std::string_view server_path;
  std::string_view folder = "/Docs/";
  if (!head.empty()) {
    const auto bar = head.find('|');
    if (bar == std::string_view::npos) {
      folder = head;
    } else {
      server_path = head.substr(0, bar);
      folder = head.substr(bar + 1);
    }
  }
  const std::string_view label = "Label";
  auto files = qd::services::nextcloud::parse_webdav_multistatus(xml, server_path, folder, label);
  if (!files) return 0;
  const std::string base = folder_base(folder);
  for (const auto& f : *files) {
    QD_FUZZ_CHECK(f.id.starts_with(base));
    std::string_view rest = std::string_view(f.id).substr(base.size());
    if (f.is_folder) {
      QD_FUZZ_CHECK(rest.ends_with('/'));
      rest.remove_suffix(1);
    }
    QD_FUZZ_CHECK(!rest.empty());
    QD_FUZZ_CHECK(rest.find('/') == std::string_view::npos);
    QD_FUZZ_CHECK(!qd::fuzz::has_dot_piece(f.id));
    QD_FUZZ_CHECK(f.name.find('/') == std::string::npos);
    QD_FUZZ_CHECK(f.path == std::string(label) + "/" + f.name);
  }
  return 0;
}
