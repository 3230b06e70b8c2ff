#include "services/onedrive/delete.h"

#include <algorithm>
#include <string>

#include "services/onedrive/account.h"

namespace qd::services::onedrive {
namespace {

bool is_refused_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == '/' || c == '?' || c == '#' || c == ' ' || byte < 0x20 || byte == 0x7F;
}

}  // namespace

Result<void> delete_item(std::string_view access_token, std::string_view item_id, const DeletePass& pass) {
  if (item_id.empty() || item_id == "." || item_id == ".." ||
      std::any_of(item_id.begin(), item_id.end(), is_refused_char)) {
    return invalid_item_id("OneDrive", item_id);
  }
  RestDeletion deletion{.connection_text = "Failed to connect to OneDrive API for deletion",
                        .status_prefix = "OneDrive API error: HTTP "};
  deletion.request.method = "DELETE";
  deletion.request.url = std::string(kDriveUrl) + "/items/" + std::string(item_id);
  deletion.request.bearer = std::string(access_token);
  return pass.send_rest(deletion);
}

}  // namespace qd::services::onedrive
