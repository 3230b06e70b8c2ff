// Dropbox replies: the scan listing over pages (has_more and cursor), and the browse reader on the same
// entries.
// Promises: the first request is list_folder and every later one list_folder/continue, each body a JSON
// object whose cursor is the reply's cursor (when that is valid UTF-8); each child's path is the label,
// "/" and its name; a child's id makes a list_folder body whose path is exactly that id.
#include <nlohmann/json.hpp>

#include "requests/paging.h"
#include "requests/replies.h"
#include "pages.h"
#include "platform/runtime/utf8.h"
#include "services/dropbox/browse.h"
#include "services/dropbox/scan_listing.h"

namespace {

namespace dbx = qd::services::dropbox;

void check_body_path(const std::string& body, const std::string& id) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  QD_FUZZ_CHECK(json.is_object());
  const auto path = qd::requests::text_member(json, "path");
  QD_FUZZ_CHECK(path.has_value());
  if (qd::utf8::is_valid(id)) QD_FUZZ_CHECK(*path == (id == "/" ? std::string() : id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = qd::fuzz::as_text(data, size);
  qd::fuzz::PagedReplies pages(input);
  auto files = dbx::list_dropbox_folder_for_scan("token", "/docs", "Label", pages.sender());
  const auto& requests = pages.requests();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& request = requests[i];
    QD_FUZZ_CHECK(request.method == "POST");
    QD_FUZZ_CHECK(request.url == (i == 0 ? dbx::kListFolderUrl : dbx::kListFolderContinueUrl));
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    QD_FUZZ_CHECK(body.is_object());
    if (i == 0) continue;
    // The cursor of the page before, as sent in that page's reply.
    std::size_t at = 0;
    for (std::size_t skip = 0; skip + 1 < i; ++skip) at = input.find('\0', at) + 1;
    const auto previous = qd::requests::parse_reply(qd::fuzz::first_page(input.substr(at)));
    const auto cursor = qd::requests::text_member(previous, "cursor");
    QD_FUZZ_CHECK(cursor.has_value());
    if (qd::utf8::is_valid(*cursor)) QD_FUZZ_CHECK(qd::requests::text_member(body, "cursor") == cursor);
  }
  if (files) {
    for (const auto& f : *files) {
      QD_FUZZ_CHECK(f.path == "Label/" + f.name);
      check_body_path(dbx::scan_list_folder_body(f.id), f.id);
    }
  }
  const auto body = qd::requests::parse_reply(qd::fuzz::first_page(input));
  for (const auto& entry : qd::requests::array_member(body, "entries")) {
    const auto item = dbx::read_entry(entry);
    const auto json = nlohmann::json::parse(dbx::list_folder_body(item.id), nullptr, false);
    QD_FUZZ_CHECK(json.is_object());
  }
  return 0;
}
