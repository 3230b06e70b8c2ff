#pragma once
// This service's row of the service table.
#include "services/operations.h"

namespace qd::services::google_drive {

const Operations& operations();

}  // namespace qd::services::google_drive
