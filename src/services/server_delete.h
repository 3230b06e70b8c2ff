#pragma once
// The deletion road that FTP and SFTP share: the server credential read from the opened access-token text,
// then one blocking deletion on a task of its own.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ftp/blocking_task.h"
#include "platform/ftp/tcp.h"
#include "platform/runtime/error.h"
#include "services/server_account.h"

namespace qd::services {

// Fails with `invalid_text` for a credential that does not split into user, password and host text; the
// port comes from the host text, else `default_port`. The task gets copies of every text: a run that
// gives up after another item's failure stops waiting and the task ends unobserved.
template <class Remover>
Result<void> delete_on_server(Remover remover, std::uint16_t default_port, std::string_view invalid_text,
                              std::string_view access_token, std::string_view path) {
  auto account = read_server_account(access_token);
  if (!account) return fail(std::string(invalid_text));
  auto target = parse_host_port(account->host_text, default_port);
  return net::run_blocking_task(
      [remover, target = std::move(target), account = std::move(*account), path = std::string(path)] {
        return remover(target.host, target.port, account.user, account.password, path, net::Timeouts{});
      });
}

}  // namespace qd::services
