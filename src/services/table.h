#pragma once
// The service table: one row per service, in the order of Service. The engines pick a service with their
// name rules (services/name_rules.h) and call through its row.
#include <span>

#include "services/operations.h"

namespace qd::services {

std::span<const Operations> service_table();
const Operations& operations(Service service);

}  // namespace qd::services
