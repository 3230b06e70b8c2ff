#include "services/nextcloud/range_read.h"

#include <string>

#include "platform/runtime/utf8.h"
#include "services/nextcloud/credential.h"

namespace qd::services::nextcloud {

Result<http::Response> read_nextcloud_range(const DavAccount& account, std::string_view id,
                                            http::ByteRange range, const std::atomic<bool>* cancel) {
  if (has_dot_piece(id)) return fail("Invalid Nextcloud item id for reading: " + utf8::repair(id));
  http::Request request;
  request.url = webdav_url(account.server_url, item_path(id));
  request.basic = {account.user, account.password};
  request.range = range;
  request.max_body = static_cast<std::size_t>(range.last - range.first + 1);
  request.follow_redirects = true;
  request.cancel = cancel;
  return http::perform(request);
}

Result<RangeRead> open_scan_range_reads(std::string_view access_token, const ScanFile& file,
                                        std::span<const http::ByteRange>, const std::atomic<bool>* cancel) {
  auto account = read_dav_account(access_token);
  if (!account) return fail("Invalid Nextcloud credentials");
  return RangeRead([account = std::move(*account), id = file.id, cancel](http::ByteRange range) {
    return read_nextcloud_range(account, id, range, cancel);
  });
}

}  // namespace qd::services::nextcloud
