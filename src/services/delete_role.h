#pragma once
// What a service offers the delete engine: the deletion of one item and how many deletions may run at once. A field left empty means the service does not offer it.
#include <functional>

namespace qd::services {

struct DeleteRole {};

}  // namespace qd::services
