/*
 * Lists the direct children of one pCloud folder for the scan. list_scan_folder calls
 * list_pcloud_folder_for_scan. That function maps "" and "/" to the root, checks the id, and asks
 * the token's host through pcloud_list_folder, then the other host after any failure but a cancel.
 * Each "metadata"."contents" entry becomes a ScanFile through read_scan_entry, which builds on
 * browse's read_entry. Dates stay as the service sent them until list_scan_folder converts them.
 */
#include "services/pcloud/scan_listing.h"

#include "platform/http/http.h"
#include "records/display_texts.h"
#include "requests/paging.h"
#include "services/pcloud/api.h"
#include "services/pcloud/browse.h"

namespace qd::services::pcloud {

using requests::text_member;

Result<nlohmann::json> pcloud_list_folder(std::string_view base, std::string_view token,
                                          std::string_view folder_id, const std::atomic<bool>* cancel) {
  http::Request request = requests::bearer_request(std::string(base) + "/listfolder?access_token=" +
                                                   http::url_encode(token) + "&folderid=" + std::string(folder_id),
                                               token);
  request.cancel = cancel;
  auto response = http::perform(request);
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(status_error(*response, "pCloud API error: HTTP " + std::to_string(response->status)));
  }
  auto reply = requests::parse_reply(response->body);
  if (reply.is_discarded()) return fail(http::decode_error_text(request.url));
  // A missing or non-integer result becomes -1, so it can never pass as success. For example, a
  // result of 0.5 reads as -1.
  const std::int64_t result = requests::signed_member(reply, "result").value_or(-1);
  if (result != 0) {
    // result_kind (api.h) picks the kind from the number. The listing keeps that kind, so it
    // reaches the caller unchanged.
    return fail(result_kind(result),
                "result " + std::to_string(result) + ": " + text_member(reply, "error").value_or("Unknown error"));
  }
  return reply;
}

ScanFile read_scan_entry(const nlohmann::json& entry, std::string_view folder_label) {
  const CloudItem item = read_entry(entry);
  ScanFile file;
  file.id = item.id;
  file.name = item.name;
  file.modified = item.modified;
  // The path joins the label and the name. For example, "My pCloud" and "Photos" give "My
  // pCloud/Photos".
  file.path = std::string(folder_label) + "/" + file.name;
  // Folders always get size 0, so a folder entry with "size": 99 lists 0.
  file.size = item.is_folder ? 0 : item.size_bytes;
  file.is_folder = item.is_folder;
  return file;
}

Result<std::vector<ScanFile>> list_pcloud_folder_for_scan(std::string_view access_token,
                                                          std::string_view folder_id,
                                                          std::string_view folder_label,
                                                          const std::atomic<bool>* cancel) {
  // The root is folder "0" on pCloud. "" and "/" are mapped to it before the digit check, which
  // would refuse "/".
  if (folder_id.empty() || folder_id == "/") folder_id = "0";
  if (!is_decimal_id(folder_id)) return invalid_folder_id(folder_id);
  const HostOrder hosts = host_order(access_token);
  auto reply = pcloud_list_folder(hosts.first_base, hosts.token, folder_id, cancel);
  // A cancel on the first host ends the listing with that host's error; the second host is not
  // tried.
  if (!reply && reply.error().kind == ErrorKind::cancelled) return std::unexpected(std::move(reply.error()));
  if (!reply) {
    reply = pcloud_list_folder(hosts.second_base, hosts.token, folder_id, cancel);
    if (!reply) {
      Error error = std::move(reply.error());
      error.text = "Failed to list pCloud items: " + error.text;
      return std::unexpected(std::move(error));
    }
  }
  std::vector<ScanFile> files;
  const auto* metadata = requests::member(*reply, "metadata");
  // A reply with result 0 but no "metadata" lists an empty folder rather than failing. The tests
  // show the same for a "contents" that is missing or not an array.
  if (!metadata) return files;
  for (const auto& entry : requests::array_member(*metadata, "contents")) files.push_back(read_scan_entry(entry, folder_label));
  return files;
}

Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine) {
  auto files = list_pcloud_folder_for_scan(access_token, folder_id, folder_label, engine.cancel);
  // The service's HTTP date becomes year-month-day, the date form every other listing gives.
  if (files) {
    // Only a successful listing is converted. A failure passes through untouched.
    for (auto& file : *files) file.modified = records::convert_http_date(file.modified);
  }
  return files;
}

}  // namespace qd::services::pcloud
