#pragma once
// Google Cloud Storage has no deletion yet: every item is refused before any request.
#include <string_view>

#include "platform/runtime/error.h"
#include "services/delete_role.h"

namespace qd::services::gcs {

// Fails with "Google Cloud Storage deletion will be enabled in the next update.", nothing sent.
Result<void> delete_item(std::string_view access_token, std::string_view item_id, const DeletePass& pass);

}  // namespace qd::services::gcs
