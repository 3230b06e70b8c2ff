/*
 * Calls the login of the first service-table row whose connection kind is mega_login and that has
 * a login function, passing all three inputs; with no such row, fails naming the provider.
 */
#include "auth/connect_login.h"

#include "services/table.h"

namespace qd::auth {

Result<StorageData> connect_login(std::string provider, std::string email, std::string password) {
  for (const auto& row : services::service_table()) {
    if (row.caps.connect == services::ConnectKind::mega_login && row.account.login) {
      return row.account.login(provider, email, password);
    }
  }
  return fail("Provider '" + provider + "' is not supported.");
}

}  // namespace qd::auth
