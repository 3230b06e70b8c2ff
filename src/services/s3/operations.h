#pragma once
// This service's row of the service table.
#include "services/operations.h"

namespace qd::services::s3 {

const Operations& operations();

}  // namespace qd::services::s3
