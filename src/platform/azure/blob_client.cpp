#include "platform/azure/blob_client.h"

#include <algorithm>
#include <charconv>
#include <pugixml.hpp>

#include "platform/runtime/utf8.h"
#include "platform/xml/elements.h"

namespace qd::azure {
namespace {

// A service version that both the public cloud and the emulator accept without extra flags.
constexpr std::string_view kServiceVersion = "2021-08-06";

using xml::child;
using xml::local_name;

// References decoded; names of blanks only, or holding a carriage return, are kept as they are.
constexpr unsigned kXmlFlags = (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_ws_pcdata;

// The root of an EnumerationResults document, or a null node.
pugi::xml_node enumeration_root(pugi::xml_document& doc, std::string_view body) {
  if (!doc.load_buffer(body.data(), body.size(), kXmlFlags)) return {};
  auto root = doc.document_element();
  return local_name(root) == "EnumerationResults" ? root : pugi::xml_node{};
}

std::optional<std::string> next_marker_of(const pugi::xml_node& root) {
  std::string marker = child(root, "NextMarker").text().get();
  if (marker.empty()) return std::nullopt;
  return marker;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The text cut to at most `limit` bytes on a character boundary, with "..." when something was cut.
std::string bounded(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  return std::string(text.substr(0, utf8::floor_boundary(text, limit))) + "...";
}

std::string redacted(std::string text, std::string_view secret) {
  constexpr std::string_view kMark = "[redacted]";
  if (secret.empty()) return text;
  // The search goes on after the mark: a secret found inside the mark itself would be replaced forever.
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMark.size())) {
    text.replace(at, secret.size(), kMark);
  }
  return text;
}

std::optional<std::string> error_code_of(const http::Response& response) {
  if (auto header = response.header("x-ms-error-code"); header && !header->empty()) return header;
  pugi::xml_document doc;
  if (doc.load_buffer(response.body.data(), response.body.size())) {
    auto root = doc.document_element();
    if (local_name(root) == "Error") {
      std::string code = child(root, "Code").text().get();
      if (!code.empty()) return code;
    }
  }
  return std::nullopt;
}

ErrorKind kind_of_status(long status) {
  if (status == 404) return ErrorKind::not_found;
  if (status == 429 || status >= 500) return ErrorKind::retryable;
  return ErrorKind::permanent;
}

// The path part of an endpoint address ("" or "/account" for path-style emulators), without a trailing "/".
std::string_view endpoint_path(std::string_view endpoint) {
  auto scheme = endpoint.find("://");
  auto slash = endpoint.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (slash == std::string_view::npos) return {};
  auto path = endpoint.substr(slash);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

Result<std::string> public_blob_endpoint(std::string_view account) {
  bool valid = account.size() >= 3 && account.size() <= 24 &&
               std::ranges::all_of(
                   account, [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
  if (!valid) return fail("The storage account name must be 3 to 24 lower-case letters and digits.");
  return "https://" + std::string(account) + ".blob.core.windows.net";
}

std::optional<ContainerPage> parse_container_page(std::string_view body) {
  pugi::xml_document doc;
  auto root = enumeration_root(doc, body);
  if (!root) return std::nullopt;
  ContainerPage page;
  for (auto node : child(root, "Containers").children()) {
    if (node.type() != pugi::node_element || local_name(node) != "Container") continue;
    page.containers.push_back(Container{child(node, "Name").text().get()});
  }
  page.next_marker = next_marker_of(root);
  return page;
}

std::optional<BlobPage> parse_blob_page(std::string_view body) {
  pugi::xml_document doc;
  auto root = enumeration_root(doc, body);
  if (!root) return std::nullopt;
  BlobPage page;
  for (auto node : child(root, "Blobs").children()) {
    if (node.type() != pugi::node_element || local_name(node) != "Blob")
      continue;  // BlobPrefix: a virtual folder
    BlobItem blob;
    auto name = child(node, "Name");
    blob.name = name.text().get();
    // Names with characters XML cannot carry come percent-encoded.
    if (std::string_view(name.attribute("Encoded").value()) == "true")
      blob.name = http::url_decode(blob.name);
    auto properties = child(node, "Properties");
    if (auto length = child(properties, "Content-Length"))
      blob.content_length = parse_unsigned(length.text().get());
    if (auto modified = child(properties, "Last-Modified")) blob.last_modified = modified.text().get();
    page.blobs.push_back(std::move(blob));
  }
  page.next_marker = next_marker_of(root);
  return page;
}

std::string http_error_text(const http::Response& response, std::string_view redact) {
  std::string out = "HttpError { Status: " + std::to_string(response.status) + ", Error Code: ";
  out += bounded(error_code_of(response).value_or("<unknown error code>"), 128);
  out += ", Body: \"" + bounded(utf8::repair(redacted(response.body, redact)), kErrorBodyLimit) +
         "\", Headers: [";
  for (const auto& [name, value] : response.headers) out += " " + name + ":" + value + ",";
  if (out.back() == ',') out.pop_back();
  out += " ] }";
  out = utf8::repair(redacted(std::move(out), redact));
  if (out.size() > kErrorTextLimit) out = bounded(out, kErrorTextLimit - 7) + " ] }";
  return out;
}

BlobClient::BlobClient(Credential credential, std::string endpoint, const std::atomic<bool>* cancel)
    : credential_(std::move(credential)), endpoint_(std::move(endpoint)), cancel_(cancel) {
  while (!endpoint_.empty() && endpoint_.back() == '/') endpoint_.pop_back();
}

Result<http::Response> BlobClient::send(std::string_view method, std::string_view path, const Query& query,
                                        const std::optional<http::ByteRange>& range) const {
  std::string encoded_path = "/" + http::url_encode(path, true);
  http::Request request;
  request.method = std::string(method);
  request.url = endpoint_ + encoded_path;
  // Blob names may hold "." and ".." segments; collapsing them would address another blob.
  request.path_as_is = true;
  for (std::size_t i = 0; i < query.size(); ++i) {
    request.url +=
        (i ? "&" : "?") + http::url_encode(query[i].first) + "=" + http::url_encode(query[i].second);
  }
  request.headers = {{"x-ms-date", http_date(std::chrono::system_clock::now())},
                     {"x-ms-version", std::string(kServiceVersion)}};
  // The HTTP layer sends the Range header itself; the signature must cover it in its slot.
  http::Headers signed_headers = request.headers;
  if (range) {
    request.range = range;
    request.max_body =
        std::max<std::size_t>(static_cast<std::size_t>(range->last - range->first + 1), 64u << 10);
    signed_headers.emplace_back("Range",
                                "bytes=" + std::to_string(range->first) + "-" + std::to_string(range->last));
  }
  std::string signed_path = std::string(endpoint_path(endpoint_)) + encoded_path;
  auto text = string_to_sign({method, credential_.account, signed_path, query, signed_headers, 0});
  auto auth = authorization(credential_.account, credential_.key, text);
  if (!auth) return fail("The storage account key is not valid base64 text.");
  const std::string signature = auth->substr(auth->rfind(':') + 1);
  request.headers.emplace_back("Authorization", std::move(*auth));
  request.cancel = cancel_;

  auto response = http::perform(request);
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status < 200 || response->status > 299) {
    return fail(kind_of_status(response->status), http_error_text(*response, signature));
  }
  return std::move(*response);
}

Result<http::Response> BlobClient::send_listing(std::string_view path, Query query,
                                                const std::optional<std::string>& marker,
                                                std::optional<unsigned> max_results) const {
  query.emplace_back("comp", "list");
  if (marker) query.emplace_back("marker", *marker);
  if (max_results) query.emplace_back("maxresults", std::to_string(*max_results));
  return send("GET", path, query);
}

namespace {

template <class Page>
Result<Page> read_page(Result<http::Response> response, std::optional<Page> (*parse)(std::string_view)) {
  if (!response) return std::unexpected(std::move(response.error()));
  auto page = parse(response->body);
  if (!page) return fail(http::decode_error_text(response->effective_url));
  return std::move(*page);
}

}  // namespace

Result<ContainerPage> BlobClient::list_containers(const std::optional<std::string>& marker,
                                                  std::optional<unsigned> max_results) const {
  return read_page(send_listing("", {}, marker, max_results), &parse_container_page);
}

Result<BlobPage> BlobClient::list_blobs(std::string_view container, const std::optional<std::string>& marker,
                                        std::optional<unsigned> max_results) const {
  if (container.empty()) return fail("No container is named.");
  return read_page(send_listing(container, {{"restype", "container"}}, marker, max_results),
                   &parse_blob_page);
}

Result<std::string> BlobClient::get_blob_range(std::string_view container, std::string_view blob,
                                               http::ByteRange range) const {
  if (container.empty() || blob.empty()) return fail("No blob is named.");
  if (range.last < range.first) return fail("The byte range is empty.");
  auto response = send("GET", std::string(container) + "/" + std::string(blob), {}, range);
  if (!response) return std::unexpected(std::move(response.error()));
  // The HTTP layer has checked a 206 reply's length; a 200 is the whole blob, usable only when that is
  // exactly the range.
  const std::uint64_t asked = range.last - range.first + 1;
  if (response->status == 206 ||
      (response->status == 200 && range.first == 0 && response->body.size() == asked)) {
    return std::move(response->body);
  }
  return fail(ErrorKind::retryable, "Range read returned " + std::to_string(response->body.size()) +
                                        " bytes instead of " + std::to_string(asked) + " for url (" +
                                        http::url_for_errors(response->effective_url) + ")");
}

Result<void> BlobClient::delete_blob(std::string_view container, std::string_view blob) const {
  // Without a blob name the request would address the container.
  if (container.empty() || blob.empty()) return fail("No blob is named.");
  auto response = send("DELETE", std::string(container) + "/" + std::string(blob), {});
  if (!response) return std::unexpected(std::move(response.error()));
  return {};
}

}  // namespace qd::azure
