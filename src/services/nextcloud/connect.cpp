#include "services/nextcloud/connect.h"

#include "platform/http/http.h"
#include "records/display_texts.h"
#include "services/nextcloud/browse.h"
#include "services/nextcloud/credential.h"
#include "services/nextcloud/server_url.h"

namespace qd::services::nextcloud {

qd::Result<std::string> check_key_connection(std::string_view user, std::string_view app_password,
                                             std::string_view region_arg) {
  auto server_url = trim_server_url(region_arg);
  if (server_url.empty()) return qd::fail("Nextcloud Server URL is required.");

  http::Request request;
  request.url = request_base(server_url) + "/ocs/v1.php/cloud/users/me";
  request.basic = {std::string(user), std::string(app_password)};
  request.headers = {{"OCS-APIRequest", "true"}, {"Accept", "application/json"}};
  request.follow_redirects = true;
  auto response = http::perform(request);
  if (!response) return qd::fail(response.error().kind, "Failed to connect to Nextcloud server.");
  if (response->status < 200 || response->status > 299) {
    auto kind = response->status >= 500 ? ErrorKind::retryable : ErrorKind::permanent;
    return qd::fail(kind, "Nextcloud auth failed: HTTP " + http::status_text(response->status));
  }
  return server_url;
}

Result<KeyAccount> read_key_form(const KeyForm& form) {
  return KeyAccount{std::string(form.key_id) + "@nextcloud", std::string(form.key_id), "0 B",
                    pack_credential({std::string(form.key_id), std::string(form.secret), std::string(form.region)})};
}

Result<std::string> check_key(std::string_view credential) {
  auto account = read_dav_account(credential);
  if (!account) return fail("Invalid Nextcloud credentials");
  auto server = check_key_connection(account->user, account->password, account->server_url);
  if (!server) return std::unexpected(server.error());
  account->server_url = std::move(*server);
  return pack_credential(*account);
}

Result<std::vector<CloudItem>> browse_folder(std::string_view token, const std::optional<std::string>& folder_id,
                                             const requests::NextPagePass&) {
  auto account = read_dav_account(token);
  if (!account) return fail("Invalid Nextcloud token");
  return list_nextcloud_folder(*account, folder_id);
}

}  // namespace qd::services::nextcloud
