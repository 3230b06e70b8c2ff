#include "services/s3/delete.h"

#include <string>

#include "services/s3/credential.h"

namespace qd::services::s3 {

Result<void> delete_s3_object(const S3Account& account, std::string_view item_id) {
  const qd::s3::Client client(client_config(account));
  const auto separator = item_id.find(":::");
  if (separator == std::string_view::npos || separator == 0 || separator + 3 == item_id.size()) {
    return fail("Invalid S3 item format for deletion");
  }
  const std::string_view bucket = item_id.substr(0, separator);
  // A path segment of dots would be resolved away and the key taken from another bucket.
  if (bucket == "." || bucket == "..")
    return fail("Invalid S3 bucket name for deletion: " + std::string(bucket));
  auto deleted = client.delete_object(bucket, item_id.substr(separator + 3));
  if (!deleted)
    return fail(deleted.error().error_kind, "S3 API error: " + std::string(deleted.error().kind_text()));
  return {};
}

Result<void> delete_item(std::string_view access_token, std::string_view item_id, const DeletePass&) {
  auto account = read_s3_account(access_token);
  if (!account) return fail("Invalid S3 credentials for deletion");
  return delete_s3_object(*account, item_id);
}

}  // namespace qd::services::s3
