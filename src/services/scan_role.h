#pragma once
// What a service offers the scan engine: the scan listing, whether one listing answers the whole account, and the deep scan's content fingerprint. A field left empty means the service does not offer it.
#include <functional>

namespace qd::services {

struct ScanRole {};

}  // namespace qd::services
