#pragma once
// This service's row of the service table.
#include "services/operations.h"

namespace qd::services::azure_blob {

const Operations& operations();

}  // namespace qd::services::azure_blob
