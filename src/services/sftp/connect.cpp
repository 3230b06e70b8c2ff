#include "services/sftp/connect.h"

#include "records/display_texts.h"
#include "services/server_account.h"
#include "services/sftp/session.h"

namespace qd::services::sftp {

qd::Result<void> check_login(std::string_view host, std::uint16_t port, std::string_view user,
                             std::string_view password) {
  auto session = open_sftp_session(host, port, user, password, qd::sftp::KeyRecording::after_login);
  if (!session) return std::unexpected(session.error());
  return {};
}

Result<KeyAccount> read_key_form(const KeyForm& form) {
  return KeyAccount{std::string(form.key_id) + "@sftp", std::string(form.key_id), records::kNotAvailable,
                    pack_server_account(form.key_id, form.secret, form.region)};
}

Result<std::string> check_key(std::string_view credential) {
  const auto account = read_server_account(credential);
  if (!account) return fail("Invalid SFTP credentials");
  const HostPort target = parse_host_port(account->host_text, 22);
  if (auto checked = check_login(target.host, target.port, account->user, account->password); !checked) {
    return std::unexpected(checked.error());
  }
  return std::string(credential);
}

}  // namespace qd::services::sftp
