#include "services/gcs/delete.h"

namespace qd::services::gcs {

Result<void> delete_item(std::string_view, std::string_view, const DeletePass&) {
  return fail("Google Cloud Storage deletion will be enabled in the next update.");
}

}  // namespace qd::services::gcs
