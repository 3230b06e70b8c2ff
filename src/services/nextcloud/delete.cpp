#include "services/nextcloud/delete.h"

#include <string>

#include "platform/http/http.h"
#include "platform/runtime/utf8.h"
#include "services/nextcloud/credential.h"
#include "services/nextcloud/webdav.h"

namespace qd::services::nextcloud {
namespace {

std::unexpected<Error> refused(std::string_view why, std::string_view id) {
  return fail(std::string(why) + utf8::repair(id));
}

}  // namespace

Result<void> delete_nextcloud_item(const DavAccount& account, std::string_view id) {
  if (id.empty()) return fail("Cannot delete an item without an id");
  if (id.ends_with('/')) return refused("Nextcloud folders are not deleted: ", id);
  if (has_dot_piece(id)) return refused("Invalid Nextcloud item id for deletion: ", id);

  http::Request request;
  request.method = "DELETE";
  request.url = webdav_url(account.server_url, item_path(id));
  request.basic = {account.user, account.password};
  auto reply = http::perform(request);
  if (!reply) {
    return fail(reply.error().kind, "Nextcloud delete request failed: " + reply.error().text);
  }
  if (reply->status >= 200 && reply->status <= 299) return {};
  const ErrorKind kind = reply->status == 404                           ? ErrorKind::not_found
                         : reply->status == 401                         ? ErrorKind::auth_expired
                         : reply->status == 429 || reply->status >= 500 ? ErrorKind::retryable
                                                                        : ErrorKind::permanent;
  return fail(
      kind, "Nextcloud delete error: HTTP " + http::status_text(reply->status) + " for " + utf8::repair(id));
}

Result<void> open_run(std::string_view access_token) {
  if (!read_dav_account(access_token)) return fail("Invalid Nextcloud credentials");
  return {};
}

Result<void> delete_item(std::string_view access_token, std::string_view id, const DeletePass&) {
  auto account = read_dav_account(access_token);
  if (!account) return fail("Invalid Nextcloud credentials");
  return delete_nextcloud_item(*account, id);
}

}  // namespace qd::services::nextcloud
