// The HTTP client over libcurl: each request borrows an easy handle from the pool for the time of its
// transfer, so kept-alive connections and TLS sessions outlive the request; the parsed CA store is the
// process's own (platform/http/trust.h).
#include "platform/http/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/http/pool.h"
#include "platform/http/test_seams.h"
#include "platform/http/trust.h"

namespace qd::http {
namespace {

constexpr std::string_view kBuilderError = "builder error";
constexpr std::string_view kSendError = "error sending request";
constexpr std::string_view kBodyError = "request or response body error";
constexpr std::string_view kRedirectError = "error following redirect";
constexpr std::string_view kCancelled = "request cancelled";
// How long a transfer waits on its sockets before it looks at the cancel flag again. libcurl's own wait
// (curl_easy_perform) is a second, which a stopped server turns into a second of delay for every cancel.
constexpr int kCancelPollMs = 50;

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Header and credential texts reach the wire as they are, so a line break would let outside input add
// headers of its own.
bool is_safe_field(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos; }

bool is_safe_header_name(std::string_view name) {
  return !name.empty() && name.find_first_of(std::string_view(":; \t\r\n\0", 8)) == name.npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

struct Transfer {
  using Clock = std::chrono::steady_clock;
  const Request* request = nullptr;
  Response response;
  bool status_seen = false;
  bool too_large = false;
  bool stalled = false;
  bool refused_by_guard = false;
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_uploaded = 0;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->response.body.size() + n > t->request->max_body) {
    t->too_large = true;
    return 0;  // anything but n ends the transfer with CURLE_WRITE_ERROR
  }
  t->response.body.append(data, n);
  t->last_activity = Transfer::Clock::now();
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->last_activity = Transfer::Clock::now();
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line starts a new reply (after 100 Continue or a followed redirect): keep the last only.
    t->response.headers.clear();
    t->status_seen = true;
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon == line.npos) return n;
  const std::string_view name = trim(line.substr(0, colon));
  if (name.empty()) return n;  // no field to look up by: a line without a name is not a header
  // CR and NUL inside a value are invalid; each becomes a blank, the form RFC 9110 gives for a recipient
  // that keeps the field, so no caller ever sees a line break it might pass on.
  std::string value(trim(line.substr(colon + 1)));
  std::replace_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\0'; }, ' ');
  t->response.headers.emplace_back(std::string(name), std::string(trim(value)));
  return n;
}

// Called by libcurl at least once a second while a transfer runs. Stalls are measured here rather than with
// libcurl's low-speed limit, which averages over several seconds and so reacts late after a burst of bytes.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* t = static_cast<Transfer*>(user);
  if (t->request->cancel && t->request->cancel->load()) return 1;
  const auto now = Transfer::Clock::now();
  if (uploaded != t->last_uploaded) {
    t->last_uploaded = uploaded;
    t->last_activity = now;
  }
  if (t->request->stall_timeout.count() > 0 && now - t->last_activity >= t->request->stall_timeout) {
    t->stalled = true;
    return 1;
  }
  return 0;
}

TransportError transport_error(Failure failure, bool started, std::string_view url, ErrorKind kind) {
  std::string_view description = kSendError;
  switch (failure) {
    case Failure::builder: description = kBuilderError; break;
    case Failure::redirect: description = kRedirectError; break;
    case Failure::cancelled: description = kCancelled; break;
    case Failure::body:
    case Failure::body_too_large:
    case Failure::range_mismatch: description = kBodyError; break;
    case Failure::connect:
    case Failure::tls:
    case Failure::send: description = kSendError; break;
    case Failure::timeout: description = started ? kBodyError : kSendError; break;
  }
  return TransportError{failure, started, Error{kind, failure_description(description, url), {}}};
}

TransportError classify(CURLcode code, const Transfer& t, std::string_view url) {
  const bool started = t.status_seen;
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return transport_error(Failure::builder, started, url, ErrorKind::permanent);
    case CURLE_UNSUPPORTED_PROTOCOL:
      // After a reply it can only be a redirect to a scheme other than http/https.
      return started ? transport_error(Failure::redirect, started, url, ErrorKind::permanent)
                     : transport_error(Failure::builder, started, url, ErrorKind::permanent);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return transport_error(Failure::connect, started, url,
                             t.refused_by_guard ? ErrorKind::permanent : ErrorKind::retryable);
    case CURLE_OPERATION_TIMEDOUT:
      return transport_error(Failure::timeout, started, url, ErrorKind::retryable);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return transport_error(Failure::tls, started, url, ErrorKind::permanent);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      return transport_error(Failure::tls, started, url, ErrorKind::retryable);
    case CURLE_TOO_MANY_REDIRECTS:
      return transport_error(Failure::redirect, started, url, ErrorKind::permanent);
    case CURLE_ABORTED_BY_CALLBACK:
      if (t.stalled) return transport_error(Failure::timeout, started, url, ErrorKind::retryable);
      return transport_error(Failure::cancelled, started, url, ErrorKind::cancelled);
    default:
      if (code == CURLE_WRITE_ERROR && t.too_large) {
        return transport_error(Failure::body_too_large, started, url, ErrorKind::permanent);
      }
      return transport_error(started ? Failure::body : Failure::send, started, url, ErrorKind::retryable);
  }
}

// Methods whose empty body is still sent as "Content-Length: 0" (some stores refuse a PUT without it).
bool sends_empty_body(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return equals_ignore_case(h.first, name); });
}

bool append_line(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) return false;
  list.release();
  list.reset(grown);
  return true;
}

std::optional<TransportError> check_range(const Request& request, const Response& response) {
  if (!request.range || response.status != 206) return std::nullopt;
  const auto& r = *request.range;
  const std::uint64_t expected = r.last - r.first + 1;
  bool ok = response.body.size() == expected;
  if (auto content_range = response.header("Content-Range")) {
    const std::string prefix = "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/";
    ok = ok && content_range->starts_with(prefix);
  }
  if (ok) return std::nullopt;
  return transport_error(Failure::range_mismatch, true, request.url, ErrorKind::retryable);
}

TransportError builder_error(const Request& request) {
  return transport_error(Failure::builder, false, request.url, ErrorKind::permanent);
}

// The header lines as libcurl takes them: the caller's, the bearer's Authorization line, and the removal
// lines of libcurl's own headers. Nothing when a text could add lines of its own.
std::optional<HeaderList> header_lines(const Request& request, bool with_body) {
  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    if (!is_safe_header_name(name) || !is_safe_field(value)) return std::nullopt;
    // "Name;" is libcurl's form of a header sent with an empty value; "Name:" would remove it.
    if (!append_line(headers, value.empty() ? name + ";" : name + ": " + value)) return std::nullopt;
  }
  if (request.bearer) {
    if (!is_safe_field(*request.bearer)) return std::nullopt;
    if (!append_line(headers, "Authorization: Bearer " + *request.bearer)) return std::nullopt;
  }
  if (request.basic && (!is_safe_field(request.basic->first) || !is_safe_field(request.basic->second))) {
    return std::nullopt;
  }
  // libcurl would add a form Content-Type of its own to every body, and "Expect: 100-continue" to large
  // ones; signers (Azure's SharedKey) must see exactly the headers that are sent. libcurl's own SigV4
  // signer, though, signs these removal lines as empty headers that never go out, so a signed request
  // leaves them off: its caller sets Content-Type for a body itself.
  if (!request.aws_sigv4) {
    if (with_body && !has_header(request.headers, "Content-Type") && !append_line(headers, "Content-Type:")) {
      return std::nullopt;
    }
    if (!has_header(request.headers, "Expect") && !append_line(headers, "Expect:")) return std::nullopt;
  }
  return headers;
}

// The provider text of libcurl's SigV4 signer, empty for a request it does not sign. Nothing when a part
// could change what the text says.
std::optional<std::string> sigv4_provider(const Request& request) {
  if (!request.aws_sigv4) return std::string();
  const auto& aws = *request.aws_sigv4;
  if (!is_safe_field(aws.region) || aws.region.find(':') != aws.region.npos || !is_safe_field(aws.service) ||
      aws.service.find(':') != aws.service.npos || !is_safe_field(aws.access_key_id) ||
      !is_safe_field(aws.secret_access_key)) {
    return std::nullopt;
  }
  return "aws:amz:" + aws.region + ":" + aws.service;
}

// Where the handle may connect and what it trusts there.
void set_connection(CURL* h, const Request& request, curl_slist* headers) {
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, request.path_as_is ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, request.max_redirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // The roots come from the CA file alone: Debian's default folder holds the same roots as its default file,
  // hashed. trust::Roots hands the file's parsed roots over; only where it cannot does libcurl parse the
  // file itself, and then it keeps the parse for the handle's later connections (only when no folder is set).
  curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 86400L);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
}

// The method and the body; the body stays the caller's and must outlive the transfer.
void set_method(CURL* h, const Request& request, bool with_body) {
  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (with_body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
}

void set_credentials(CURL* h, const Request& request, const std::string& sigv4) {
  if (request.basic) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERNAME, request.basic->first.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.basic->second.c_str());
  }
  if (request.aws_sigv4) {
    const auto& aws = *request.aws_sigv4;
    curl_easy_setopt(h, CURLOPT_AWS_SIGV4, sigv4.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME, aws.access_key_id.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, aws.secret_access_key.c_str());
  }
}

// The byte range, the time limits, and the callbacks that collect the reply into `transfer` and watch it.
void set_range_and_watch(CURL* h, const Request& request, Transfer& transfer) {
  if (request.range) {
    // libcurl copies the text.
    const std::string range =
        std::to_string(request.range->first) + "-" + std::to_string(request.range->last);
    curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
  }

  using std::chrono::milliseconds;
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::chrono::duration_cast<milliseconds>(request.connect_timeout).count()));
  }
  if (request.total_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::chrono::duration_cast<milliseconds>(request.total_timeout).count()));
  }

  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
}

void read_reply_facts(CURL* h, Response& response) {
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    response.effective_url = effective;
  }
}

// Drives one transfer on the handle's own multi handle, as curl_easy_perform would, but wakes every
// kCancelPollMs to look at the cancel flag. A cancelled transfer is taken off at once; its connection is
// closed with the handle, which the caller drops.
CURLcode run_transfer(const pool::EasyHandle& handle, const Request& request) {
  CURLM* multi = handle.multi.get();
  CURL* easy = handle.get();
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode code = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      code = CURLE_OUT_OF_MEMORY;
      break;
    }
    int queued = 0;
    if (CURLMsg* message = curl_multi_info_read(multi, &queued); message && message->msg == CURLMSG_DONE) {
      code = message->data.result;
      break;
    }
    if (running == 0) {  // ended without a word: never seen, but it must not spin
      code = CURLE_GOT_NOTHING;
      break;
    }
    if (request.cancel && request.cancel->load()) {
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, kCancelPollMs, nullptr) != CURLM_OK) {
      code = CURLE_OUT_OF_MEMORY;
      break;
    }
  }
  curl_multi_remove_handle(multi, easy);
  return code;
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignore_case(key, name)) return value;
  }
  return std::nullopt;
}

std::string url_for_errors(std::string_view url) {
  if (url.find('\0') != url.npos) return {};
  init_curl_once();
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return {};
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  auto part = [&](CURLUPart which) -> std::string {
    char* raw = nullptr;
    if (curl_url_get(parsed.get(), which, &raw, 0) != CURLUE_OK || !raw) return {};
    CurlText owned(raw);
    return owned.get();
  };
  std::string out = part(CURLUPART_SCHEME) + "://" + part(CURLUPART_HOST);
  if (std::string port = part(CURLUPART_PORT); !port.empty()) out += ":" + port;
  std::string path = part(CURLUPART_PATH);
  out += path.empty() ? "/" : path;
  return out;
}

std::string failure_description(std::string_view description, std::string_view url) {
  std::string shown = url_for_errors(url);
  std::string out(description);
  if (!shown.empty()) out += " for url (" + shown + ")";
  return out;
}

std::string decode_error_text(std::string_view url) { return failure_description("error decoding response body", url); }

std::expected<Response, TransportError> perform_detailed(const Request& request) {
  if (!is_safe_field(request.url) || !is_safe_field(request.method) || request.method.empty()) {
    return std::unexpected(builder_error(request));
  }
  if (request.range && request.range->last < request.range->first) {
    return std::unexpected(builder_error(request));
  }
  if (request.cancel && request.cancel->load()) {
    return std::unexpected(transport_error(Failure::cancelled, false, request.url, ErrorKind::cancelled));
  }

  init_curl_once();
  Transfer transfer;
  transfer.request = &request;

  const bool with_body = !request.body.empty() || sends_empty_body(request.method);
  const std::optional<HeaderList> headers = header_lines(request, with_body);
  if (!headers) return std::unexpected(builder_error(request));
  const std::optional<std::string> sigv4 = sigv4_provider(request);
  if (!sigv4) return std::unexpected(builder_error(request));
  seams::RequestSeams seam;
  if (!seam.ready()) return std::unexpected(builder_error(request));
  const std::string pool_key = seam.pool_key(pool::origin_of(request.url));
  // Before the transfer: a first parse of the roots then holds no connection open.
  const trust::Roots roots = trust::Roots::of(seam.ca_file());

  pool::EasyHandle easy = pool::take(pool_key);
  if (!easy) return std::unexpected(transport_error(Failure::send, false, request.url, ErrorKind::retryable));
  CURL* h = easy.get();
  set_connection(h, request, headers->get());
  set_method(h, request, with_body);
  set_credentials(h, request, *sigv4);
  set_range_and_watch(h, request, transfer);
  seam.apply(h);
  roots.apply(h);

  transfer.last_activity = Transfer::Clock::now();
  const CURLcode code = run_transfer(easy, request);
  seam.after_transfer(h);
  transfer.refused_by_guard = seam.refused();
  // On every failure below the handle is dropped with its connections: one that failed may hold the rest of
  // a reply, or be half-closed, and must not carry the next request.
  if (code != CURLE_OK) return std::unexpected(classify(code, transfer, request.url));

  read_reply_facts(h, transfer.response);
  if (auto mismatch = check_range(request, transfer.response)) return std::unexpected(std::move(*mismatch));
  pool::give_back(pool_key, std::move(easy));
  return std::move(transfer.response);
}

Result<Response> perform(const Request& request) {
  auto reply = perform_detailed(request);
  if (!reply) return std::unexpected(std::move(reply.error().error));
  return std::move(*reply);
}

}  // namespace qd::http
