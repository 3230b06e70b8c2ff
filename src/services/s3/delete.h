#pragma once
// The per-item deletion of S3-compatible storage: one DeleteObject with a client of its own.
#include <string_view>

#include "platform/runtime/error.h"
#include "services/delete_role.h"
#include "services/s3/client_config.h"

namespace qd::services::s3 {

// item_id is the scan's "{bucket}:::{key}", split at the first ":::" (bucket names never hold ":", keys
// may). No ":::", an empty bucket or an empty key (which would name the bucket itself) fail with "Invalid
// S3 item format for deletion" before any request, and a bucket "." or ".." with "Invalid S3 bucket name
// for deletion: {bucket}". A refused or failed DeleteObject fails with "S3 API
// error: {kind}" and the S3 client's error kind, keeping its error kind for the engines. S3 answers success
// for a key that is already gone.
Result<void> delete_s3_object(const S3Account& account, std::string_view item_id);

// The role's deletion: the credential read first ("Invalid S3 credentials for deletion", whatever the
// item), then delete_s3_object with the item id whole.
Result<void> delete_item(std::string_view access_token, std::string_view item_id, const DeletePass& pass);

}  // namespace qd::services::s3
