#pragma once
// One service's row of the service table: its capability row and the operations it offers each engine.
// Every service folder defines its row in operations.cpp; services/table.h gathers them.
#include "services/account_role.h"
#include "services/capabilities.h"
#include "services/delete_role.h"
#include "services/scan_role.h"

namespace qd::services {

struct Operations {
  Capabilities caps;
  AccountRole account;
  ScanRole scan;
  DeleteRole remove;
};

}  // namespace qd::services
