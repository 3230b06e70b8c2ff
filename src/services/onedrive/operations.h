#pragma once
// This service's row of the service table.
#include "services/operations.h"

namespace qd::services::onedrive {

const Operations& operations();

}  // namespace qd::services::onedrive
