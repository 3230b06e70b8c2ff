#pragma once
// What a service offers the account engine: the connection check, the account figures and the file browser's listing. A field left empty means the service does not offer it.
#include <functional>

namespace qd::services {

struct AccountRole {};

}  // namespace qd::services
