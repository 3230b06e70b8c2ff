/*
 * Moves one Google Drive file to the trash by PATCHing {"trashed":true} to the file's URL with the
 * bearer token through run_rest_delete. The id is first limited to letters, digits, "-" and "_",
 * because it goes into the URL path unencoded.
 */
#include "scanner/delete_google_drive.h"

#include <algorithm>
#include <string>

namespace qd::scanner {
namespace {

constexpr AttemptTexts kGoogleDriveTexts{"Failed to connect to Google API for deletion", "Google API error: HTTP "};

bool is_drive_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

Result<void> delete_google_drive_file(std::string_view file_id, std::string_view access_token,
                                      const Throttle& throttle) {
  // An id such as "../about" fails at its first '.', and an empty id is refused too, so neither
  // makes a request.
  if (file_id.empty() || !std::all_of(file_id.begin(), file_id.end(), is_drive_id_char)) {
    return invalid_item_id("Google Drive", file_id);
  }
  http::Request request;
  request.method = "PATCH";
  request.url = std::string(kGoogleDriveFilesUrl) + std::string(file_id) + "?supportsAllDrives=true";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = R"({"trashed":true})";
  request.bearer = std::string(access_token);
  return run_rest_delete([&] { return http::perform(request); }, kGoogleDriveTexts, throttle);
}

}  // namespace qd::scanner
