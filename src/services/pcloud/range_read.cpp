/*
 * Lets the deep scan read byte ranges of a pCloud file without sending the token to the download
 * host. pcloud_range_reader returns a function that resolves the file's link on its first call and
 * keeps the outcome. The link comes from resolve_file_link_for_scan, which asks the token's host
 * and then the other host. Each call then reads its range from that link with read_pcloud_range.
 * is_plain_host_name and is_usable_path check the link's host and path before any address is built
 * from them.
 */
#include "services/pcloud/range_read.h"

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "requests/paging.h"
#include "services/pcloud/api.h"
#include "services/pcloud/browse.h"

namespace qd::services::pcloud {
namespace {

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_usable_path(std::string_view path) {
  if (!path.starts_with('/')) return false;
  for (char c : path) {
    // Only visible ASCII, 0x21 to 0x7E, passes. Spaces, control bytes and bytes of 0x80 and above
    // are refused whether char is signed or unsigned.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// A failure of the link reply, with the kind of its status when the status was a refusal.
std::unexpected<Error> link_failure(const http::Response& reply, std::string text) {
  // A 2xx reply with an unusable body is a plain failure. Any other status lets status_error pick
  // the kind from that status.
  if (reply.status >= 200 && reply.status <= 299) return fail(std::move(text));
  return std::unexpected(status_error(reply, std::move(text)));
}

}  // namespace

bool is_plain_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t label = 0;
  // The loop runs one step past the end, so the last label is checked as if a dot followed it.
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      // label is 0 for a leading dot, a double dot or a trailing dot. host[i - label] is the
      // label's first character and host[i - 1] its last. For example, "a-.com" is refused at i =
      // 2, where host[1] is '-'. A leading '.' returns on label == 0 before host[-1] is read.
      if (label == 0 || label > 63 || host[i - 1] == '-' || host[i - label] == '-') return false;
      label = 0;
    } else if (is_label_char(host[i])) {
      ++label;
    } else {
      return false;
    }
  }
  return true;
}

Result<FileLink> resolve_pcloud_file_link(std::string_view base, std::string_view token,
                                          std::string_view file_id, const std::atomic<bool>* cancel) {
  http::Request request;
  request.url = std::string(base) + "/getfilelink?access_token=" + http::url_encode(token) +
                "&fileid=" + std::string(file_id);
  request.cancel = cancel;
  auto response = http::perform(request);
  if (!response) return std::unexpected(std::move(response.error()));
  const auto reply = requests::parse_reply(response->body);
  if (reply.is_discarded()) return link_failure(*response, http::decode_error_text(request.url));
  const auto& hosts = requests::array_member(reply, "hosts");
  if (hosts.empty() || !hosts.front().is_string()) return link_failure(*response, "No pcloud host");
  const auto path = requests::text_member(reply, "path");
  if (!path) return link_failure(*response, "No pcloud path");
  FileLink link{hosts.front().get<std::string>(), *path};
  if (!is_plain_host_name(link.host)) return fail("pCloud getfilelink gave an unusable host");
  if (!is_usable_path(link.path)) return fail("pCloud getfilelink gave an unusable path");
  return link;
}

Result<FileLink> resolve_file_link_for_scan(std::string_view access_token, std::string_view file_id,
                                            const std::atomic<bool>* cancel) {
  if (!is_decimal_id(file_id)) return fail("Invalid pCloud file id: " + std::string(file_id));
  const HostOrder hosts = host_order(access_token);
  auto link = resolve_pcloud_file_link(hosts.first_base, hosts.token, file_id, cancel);
  // A cancel is handed back at once, so the second host is not asked after the scan has stopped.
  // Any other failure of the first host is dropped.
  if (link || link.error().kind == ErrorKind::cancelled) return link;
  link = resolve_pcloud_file_link(hosts.second_base, hosts.token, file_id, cancel);
  if (link) return link;
  Error error = std::move(link.error());
  error.text = "pCloud getfilelink failed: " + error.text;
  return std::unexpected(std::move(error));
}

Result<http::Response> read_pcloud_range(const FileLink& link, http::ByteRange range,
                                         const std::atomic<bool>* cancel) {
  http::Request request;
  request.url = "https://" + link.host + link.path;
  request.range = range;
  request.cancel = cancel;
  // The range is inclusive: bytes 0 to 99 give a cap of 100.
  request.max_body = static_cast<std::size_t>(range.last - range.first + 1);
  return http::perform(request);
}

std::function<Result<http::Response>(http::ByteRange)> pcloud_range_reader(std::string access_token,
                                                                           std::string file_id,
                                                                           const std::atomic<bool>* cancel) {
  // The slot is shared, so every copy of the returned function sees the same outcome. An empty
  // optional means not yet resolved. A failed resolution is kept too, so later reads repeat that
  // error without new requests.
  auto link = std::make_shared<std::optional<Result<FileLink>>>();
  return [access_token = std::move(access_token), file_id = std::move(file_id), link,
          cancel](http::ByteRange range) -> Result<http::Response> {
    if (!*link) *link = resolve_file_link_for_scan(access_token, file_id, cancel);
    if (!**link) return std::unexpected((**link).error());
    // Dereferences shared_ptr, then optional, then Result to reach the FileLink.
    return read_pcloud_range(***link, range, cancel);
  };
}

Result<RangeRead> open_scan_range_reads(std::string_view access_token, const ScanFile& file,
                                        std::span<const http::ByteRange>, const std::atomic<bool>* cancel) {
  // The planned ranges are not used; each read gives its own range when called.
  return pcloud_range_reader(std::string(access_token), file.id, cancel);
}

}  // namespace qd::services::pcloud
