#pragma once
// The connection by e-mail address and password (body of connect_mega_provider): the log-in of the service
// that connects that way, which gives the sealed connection record.
#include <string>

#include "platform/runtime/error.h"
#include "records/records.h"

namespace qd::auth {

// Blocking; run it as a task. The record, or the service's error text.
Result<StorageData> connect_login(std::string provider, std::string email, std::string password);

}  // namespace qd::auth
