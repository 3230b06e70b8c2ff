// pCloud listfolder replies: the scan and browse readers of metadata.contents.
// Promises: every id is decimal digits (so it cannot add parameters to the next listfolder query), a
// folder's id makes a listfolder address on the token's own host naming exactly that folder; each
// child's path is the label, "/" and its name; a folder has size 0.
#include <nlohmann/json.hpp>

#include "requests/paging.h"
#include "requests/replies.h"
#include "fuzz_check.h"
#include "services/pcloud/browse.h"
#include "services/pcloud/scan_listing.h"

namespace pc = qd::services::pcloud;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto reply = qd::requests::parse_reply(qd::fuzz::as_text(data, size));
  const auto* metadata = qd::requests::member(reply, "metadata");
  if (!metadata) return 0;
  for (const auto& entry : qd::requests::array_member(*metadata, "contents")) {
    const auto file = pc::read_scan_entry(entry, "Label");
    QD_FUZZ_CHECK(pc::is_decimal_id(file.id));
    QD_FUZZ_CHECK(file.path == "Label/" + file.name);
    QD_FUZZ_CHECK(!file.is_folder || file.size == 0);
    const auto item = pc::read_entry(entry);
    QD_FUZZ_CHECK(item.id == file.id);
    auto url = pc::listfolder_url("token", item.id);
    QD_FUZZ_CHECK(url && *url == "https://api.pcloud.com/listfolder?folderid=" + (item.id.empty() ? "0" : item.id));
  }
  return 0;
}
