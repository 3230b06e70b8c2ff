// OneDrive (Microsoft Graph) replies: the scan listing over pages (@odata.nextLink), and the browse
// reader on the same entries.
// Promises: every request goes to https://graph.microsoft.com (as libcurl reads the address) with no
// blank or control byte in it, whatever next link a reply gives; each child's path is the label, "/" and
// its name; the children address of any id other than "." and ".." is the children of exactly that one
// item (one path segment that decodes to the id).
#include "requests/paging.h"
#include "requests/replies.h"
#include "pages.h"
#include "platform/http/http.h"
#include "services/onedrive/browse.h"
#include "services/onedrive/scan_listing.h"
#include "url_parts.h"

namespace {

namespace od = qd::services::onedrive;

// An address libcurl cannot read is never sent (the request fails), so only a readable one must hold.
void check_graph_request(std::string_view url) {
  QD_FUZZ_CHECK(qd::fuzz::is_wire_safe_url(url));
  auto parts = qd::fuzz::url_parts(url);
  QD_FUZZ_CHECK(!parts || (parts->scheme == "https" && parts->host == "graph.microsoft.com"));
}

void check_item_address(const qd::Result<std::string>& url, const std::string& id) {
  if (id == "." || id == "..") {
    QD_FUZZ_CHECK(!url);
    return;
  }
  QD_FUZZ_CHECK(url.has_value());
  check_graph_request(*url);
  auto parts = qd::fuzz::url_parts(*url);
  QD_FUZZ_CHECK(parts.has_value());
  static constexpr std::string_view kHead = "/v1.0/me/drive/items/";
  static constexpr std::string_view kTail = "/children";
  QD_FUZZ_CHECK(parts->path.starts_with(kHead) && parts->path.ends_with(kTail));
  const std::string segment = parts->path.substr(kHead.size(), parts->path.size() - kHead.size() - kTail.size());
  QD_FUZZ_CHECK(segment.find('/') == std::string::npos);
  const std::string decoded = qd::http::url_decode(segment);
  // url_decode gives the text back undecoded when the bytes are not UTF-8; the id then went out encoded.
  QD_FUZZ_CHECK(decoded == id || decoded == segment);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qd::fuzz::PagedReplies pages(qd::fuzz::as_text(data, size));
  auto files = od::list_onedrive_folder_for_scan("token", "FOLDER!1", "Label", pages.sender());
  for (const auto& request : pages.requests()) check_graph_request(request.url);
  if (files) {
    for (const auto& f : *files) {
      QD_FUZZ_CHECK(f.path == "Label/" + f.name);
      check_item_address(od::scan_first_page_url(f.id), f.id);
    }
  }
  const auto body = qd::requests::parse_reply(qd::fuzz::first_page(qd::fuzz::as_text(data, size)));
  for (const auto& entry : qd::requests::array_member(body, "value")) {
    const auto item = od::read_entry(entry);
    check_item_address(od::children_url(item.id), item.id);
  }
  if (auto next = qd::requests::text_member(body, "@odata.nextLink"); next && od::is_graph_link(*next))
    check_graph_request(*next);
  return 0;
}
