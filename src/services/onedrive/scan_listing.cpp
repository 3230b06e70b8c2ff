#include "services/onedrive/scan_listing.h"

#include <unordered_set>

#include "requests/paging.h"
#include "services/onedrive/browse.h"

namespace qd::services::onedrive {

using requests::member;
using requests::text_member;

Result<std::string> scan_first_page_url(std::string_view folder_id) {
  return item_children_url(folder_id, "$select=id,name,size,folder,file,package,lastModifiedDateTime");
}

ScanFile read_scan_entry(const nlohmann::json& entry, std::string_view folder_label) {
  ScanFile file;
  file.id = text_member(entry, "id").value_or("");
  file.name = text_member(entry, "name").value_or("Unnamed");
  file.modified = text_member(entry, "lastModifiedDateTime").value_or("");
  file.path = std::string(folder_label) + "/" + file.name;
  file.size = requests::unsigned_member(entry, "size").value_or(0);
  const auto* folder = member(entry, "folder");
  file.is_folder = folder && folder->is_object();
  if (!file.is_folder) {
    const auto* item = member(entry, "file");
    const auto* hashes = item ? member(*item, "hashes") : nullptr;
    if (hashes) {
      file.hash = text_member(*hashes, "quickXorHash");
      if (!file.hash) file.hash = text_member(*hashes, "sha1Hash");
    }
  }
  return file;
}

bool is_scanned(const nlohmann::json& entry) { return member(entry, "package") == nullptr; }

Result<std::vector<ScanFile>> list_onedrive_folder_for_scan(std::string_view access_token,
                                                                    std::string_view folder_id,
                                                                    std::string_view folder_label,
                                                                    const http::PageSender& send) {
  if (access_token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return fail("OneDrive API error: the access token holds a line break or NUL and cannot be sent");
  }
  auto url = scan_first_page_url(folder_id);
  if (!url) return std::unexpected(std::move(url.error()));
  http::Request request = requests::bearer_request(*url, access_token);
  std::vector<ScanFile> files;
  std::unordered_set<std::string> links_seen{request.url};
  for (std::size_t page = 0; page < http::kMaxScanPages; ++page) {
    auto response = send(request);
    if (!response) return std::unexpected(std::move(response.error()));
    const auto reply = requests::parse_reply(response->body);
    if (reply.is_discarded()) return fail(http::decode_error_text(request.url));
    for (const auto& entry : requests::array_member(reply, "value")) {
      if (is_scanned(entry)) files.push_back(read_scan_entry(entry, folder_label));
    }
    auto next = text_member(reply, "@odata.nextLink");
    if (!next) return files;
    // The bearer token goes with every page, so a link elsewhere would hand it to another host.
    if (!is_graph_link(*next)) return fail("OneDrive API error: the next page link leaves Microsoft Graph");
    if (!links_seen.insert(*next).second) return fail("OneDrive API error: the listing repeated a next page link");
    request.url = std::move(*next);
  }
  return fail("OneDrive API error: the folder's listing goes on past " + std::to_string(http::kMaxScanPages) +
              " pages");
}

Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine) {
  return list_onedrive_folder_for_scan(access_token, folder_id, folder_label,
                                       engine.rest_page_sender(kScanConnectionText, kScanStatusPrefix, {}));
}

}  // namespace qd::services::onedrive
