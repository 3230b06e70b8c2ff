#include "scanner/delete_onedrive.h"

#include <algorithm>
#include <string>

namespace qd::scanner {
namespace {

constexpr AttemptTexts kOneDriveTexts{"Failed to connect to OneDrive API for deletion", "OneDrive API error: HTTP "};

bool is_refused_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == '/' || c == '?' || c == '#' || c == ' ' || byte < 0x20 || byte == 0x7F;
}

}  // namespace

Result<void> delete_onedrive_item(std::string_view item_id, std::string_view access_token,
                                  const Throttle& throttle) {
  if (item_id.empty() || item_id == "." || item_id == ".." ||
      std::any_of(item_id.begin(), item_id.end(), is_refused_char)) {
    return invalid_item_id("OneDrive", item_id);
  }
  http::Request request;
  request.method = "DELETE";
  request.url = std::string(kOneDriveItemsUrl) + std::string(item_id);
  request.bearer = std::string(access_token);
  return run_rest_delete([&] { return http::perform(request); }, kOneDriveTexts, throttle);
}

}  // namespace qd::scanner
