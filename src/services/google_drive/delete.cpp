#include "services/google_drive/delete.h"

#include <algorithm>
#include <string>

#include "services/google_drive/browse.h"
#include "services/google_drive/rate_limit.h"

namespace qd::services::google_drive {
namespace {

bool is_drive_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

Result<void> delete_item(std::string_view access_token, std::string_view file_id, const DeletePass& pass) {
  if (file_id.empty() || !std::all_of(file_id.begin(), file_id.end(), is_drive_id_char)) {
    return invalid_item_id("Google Drive", file_id);
  }
  RestDeletion deletion{.connection_text = "Failed to connect to Google API for deletion",
                        .status_prefix = "Google API error: HTTP ",
                        .rate_limited = is_rate_limit};
  deletion.request.method = "PATCH";
  deletion.request.url = std::string(kFilesUrl) + "/" + std::string(file_id) + "?supportsAllDrives=true";
  deletion.request.headers = {{"Content-Type", "application/json"}};
  deletion.request.body = R"({"trashed":true})";
  deletion.request.bearer = std::string(access_token);
  return pass.send_rest(deletion);
}

}  // namespace qd::services::google_drive
