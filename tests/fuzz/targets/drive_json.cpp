// Google Drive replies: the scan listing over pages (nextPageToken), and the browse reader on the same
// entries.
// Promises: every page address stays the files endpoint with the children query of the listed folder and
// holds no blank or control byte; each child's path is the label, "/" and its name; the children query
// of any id, with its escapes undone, names exactly that id.
#include <nlohmann/json.hpp>

#include "requests/paging.h"
#include "requests/replies.h"
#include "pages.h"
#include "services/google_drive/browse.h"
#include "services/google_drive/scan_listing.h"

namespace {

namespace gd = qd::services::google_drive;

void check_children_query(const std::string& id) {
  const std::string query = gd::children_query(id);
  static constexpr std::string_view kTail = "' in parents and trashed=false";
  QD_FUZZ_CHECK(query.starts_with('\'') && query.ends_with(kTail));
  const std::string_view inner = std::string_view(query).substr(1, query.size() - 1 - kTail.size());
  std::string unescaped;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\') {
      QD_FUZZ_CHECK(i + 1 < inner.size());
      unescaped += inner[++i];
      continue;
    }
    QD_FUZZ_CHECK(inner[i] != '\'');  // an unescaped quote would end the id and add terms
    unescaped += inner[i];
  }
  QD_FUZZ_CHECK(unescaped == id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qd::fuzz::PagedReplies pages(qd::fuzz::as_text(data, size));
  const std::string folder = "folder'id\\x";
  auto files = gd::list_google_drive_folder_for_scan("token", folder, "Label", pages.sender());
  const std::string first = gd::scan_page_url(folder, "");
  for (const auto& request : pages.requests()) {
    QD_FUZZ_CHECK(request.url.starts_with(first));
    QD_FUZZ_CHECK(qd::fuzz::is_wire_safe_url(request.url));
  }
  if (files) {
    for (const auto& f : *files) {
      QD_FUZZ_CHECK(f.path == "Label/" + f.name);
      check_children_query(f.id);
      QD_FUZZ_CHECK(qd::fuzz::is_wire_safe_url(gd::scan_page_url(f.id, "")));
    }
  }
  // The browse reader over the first page's entries.
  const auto body = qd::requests::parse_reply(qd::fuzz::first_page(qd::fuzz::as_text(data, size)));
  for (const auto& entry : qd::requests::array_member(body, "files")) {
    const auto item = gd::read_entry(entry);
    QD_FUZZ_CHECK(qd::fuzz::is_wire_safe_url(gd::files_page_url(item.id, "")));
  }
  return 0;
}
