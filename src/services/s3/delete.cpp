#include "services/s3/delete.h"

#include <string>

namespace qd::services::s3 {

Result<void> delete_s3_object(const S3Account& account, std::string_view item_id) {
  const qd::s3::Client client(client_config(account));
  const auto separator = item_id.find(":::");
  if (separator == std::string_view::npos || separator == 0 || separator + 3 == item_id.size()) {
    return fail("Invalid S3 item format for deletion");
  }
  auto deleted = client.delete_object(item_id.substr(0, separator), item_id.substr(separator + 3));
  if (!deleted)
    return fail(deleted.error().error_kind, "S3 API error: " + std::string(deleted.error().kind_text()));
  return {};
}

}  // namespace qd::services::s3
