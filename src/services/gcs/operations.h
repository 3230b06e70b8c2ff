#pragma once
// This service's row of the service table.
#include "services/operations.h"

namespace qd::services::gcs {

const Operations& operations();

}  // namespace qd::services::gcs
