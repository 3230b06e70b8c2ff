// WebDAV multistatus of the file browser. Input: "[{server path}|]{requested path}" NUL reply, or a reply
// alone (a listing of "/Docs" on a server at the host's root).
// Promises: every item is a direct child of the requested folder (its id is the folder's path and its
// name, plus "/" for a folder), no id has a "." or ".." piece and no name has a "/".
#include <string>

#include "fuzz_check.h"
#include "services/nextcloud/browse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [head, xml] = qd::fuzz::split_at_nul(qd::fuzz::as_text(data, size));
  std::string_view server_path;
  std::string_view requested = head.empty() ? std::string_view("/Docs") : head;
  if (const auto bar = head.find('|'); bar != std::string_view::npos) {
    server_path = head.substr(0, bar);
    requested = head.substr(bar + 1);
  }
  auto items = qd::services::nextcloud::parse_browse_multistatus(xml, server_path, requested);
  if (!items) return 0;
  // The folder as the reader takes it: trailing "/" characters do not count ("//" is the root).
  std::string base(requested);
  while (base.ends_with('/')) base.pop_back();
  if (!base.starts_with('/')) base.insert(0, "/");
  if (!base.ends_with('/')) base += '/';
  for (const auto& item : *items) {
    QD_FUZZ_CHECK(item.id.starts_with(base));
    std::string_view rest = std::string_view(item.id).substr(base.size());
    if (rest.ends_with('/')) rest.remove_suffix(1);
    QD_FUZZ_CHECK(!rest.empty());
    QD_FUZZ_CHECK(rest.find('/') == std::string_view::npos);
    QD_FUZZ_CHECK(!qd::fuzz::has_dot_piece(item.id));
    QD_FUZZ_CHECK(item.name.find('/') == std::string::npos);
  }
  return 0;
}
