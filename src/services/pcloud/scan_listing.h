#pragma once
// The scan listing of pCloud: the direct children of one folder from one listfolder call, on the token's
// own regional host and, when that fails, once on the other. No throttle and no retry.
#include <atomic>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/scan_role.h"

namespace qd::services::pcloud {

// One listfolder call: GET {base}/listfolder?access_token={token, percent-encoded}&folderid={folder_id}
// with the token as bearer as well. `folder_id` must already be decimal digits. Answers the whole reply
// when its "result" is 0. Fails with the HTTP client's failure description (no reply, or a body that is
// not JSON; neither names the query, so the token stays out), "pCloud API error: HTTP {status}" with the
// numeric status, or "result {n}: {error}" ("Unknown error" without an error text; a missing or
// non-integer result counts as -1), each with its kind (api.h). A set `cancel` cuts the request off (kind
// cancelled).
Result<nlohmann::json> pcloud_list_folder(std::string_view base, std::string_view token,
                                          std::string_view folder_id,
                                          const std::atomic<bool>* cancel = nullptr);

// One entry of "metadata"."contents": id = "folderid" (folders) or "fileid" (files) in decimal, "0" when
// missing; name ("Unnamed" without one); size when a non-negative integer (folders 0); modified = the
// service's date text as sent ("" when missing), which list_scan_folder turns into year-month-day; path =
// "{folder_label}/{name}"; no hash; is_folder only when "isfolder" is true.
ScanFile read_scan_entry(const nlohmann::json& entry, std::string_view folder_label);

// The children of the folder `folder_id` ("" and "/" are the root, folder "0"), in the service's order.
// Fails with "Invalid pCloud folder id: {id}" before any request for an id that is not decimal digits,
// and with "Failed to list pCloud items: {}" and the second host's failure when both hosts fail (the
// first host's failure is dropped). A reply without "metadata"."contents" lists an empty folder. A set
// `cancel` cuts the request off, and the other host is then not asked.
Result<std::vector<ScanFile>> list_pcloud_folder_for_scan(std::string_view access_token,
                                                          std::string_view folder_id,
                                                          std::string_view folder_label,
                                                          const std::atomic<bool>* cancel = nullptr);

// The scan role's listing: list_pcloud_folder_for_scan with the engine's cancel flag; its dates are
// year-month-day (records::convert_http_date).
Result<std::vector<ScanFile>> list_scan_folder(std::string_view access_token, std::string_view folder_id,
                                               std::string_view folder_label,
                                               const ScanListingEngine& engine);

}  // namespace qd::services::pcloud
