#pragma once
// The scan role's listing of an FTP or SFTP server: the credential read from the access-token text, the
// host's port or the service's default, the listing on the blocking pool with waits the scan's cancel flag
// ends (a stopped server must not hold the scan for the reply time-out).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ftp/blocking_task.h"
#include "platform/ftp/tcp.h"
#include "platform/runtime/error.h"
#include "records/scan_file.h"
#include "services/scan_role.h"
#include "services/server_account.h"

namespace qd::services {

// `lister` is the service's blocking listing of one folder; `invalid_text` the failure of a credential that
// does not split ("Invalid FTP credentials"). The task owns copies of every text.
template <class Lister>
Result<std::vector<ScanFile>> list_server_folder(Lister lister, std::uint16_t default_port,
                                                 std::string_view invalid_text, std::string_view access_token,
                                                 std::string_view folder_id, std::string_view folder_label,
                                                 const ScanListingEngine& engine) {
  auto account = read_server_account(access_token);
  if (!account) return fail(std::string(invalid_text));
  auto target = parse_host_port(account->host_text, default_port);
  return net::run_blocking_task([lister, target = std::move(target), account = std::move(*account),
                                 folder = std::string(folder_id), label = std::string(folder_label),
                                 cancel = engine.cancel] {
    net::Timeouts timeouts;
    timeouts.cancel = cancel;
    return lister(target.host, target.port, account.user, account.password, folder, label, timeouts);
  });
}

}  // namespace qd::services
