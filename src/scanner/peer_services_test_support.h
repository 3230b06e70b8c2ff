#pragma once
// Test helpers for scans and deletions through the product's own services against the real peers. The
// product reaches Azure only at "https://{account}.blob.core.windows.net"; AzureRelay answers that name on
// loopback (test builds route it there) and hands every request to azurite unchanged.
#include <httplib.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/azure/azurite_test_support.h"
#include "platform/http/http.h"
#include "test_support.h"

namespace qd::scanner::testing {

#ifdef QD_TEST_SEAMS
class AzureRelay {
 public:
  explicit AzureRelay(const azure::testing::AzuritePeer& peer)
      : host_(peer.account + ".blob.core.windows.net"),
        certs_(test_support::make_test_certificates(dir_.path(), {host_})),
        relay_(certs_),
        origin_(peer.origin()) {
    auto forward = [this](const httplib::Request& request, httplib::Response& response) {
      httplib::Client azurite(origin_);
      azurite.set_tcp_nodelay(true);
      httplib::Headers headers;
      for (const auto& [name, value] : request.headers) {
        const std::string lower = lowered(name);
        if (lower.starts_with("x-ms-") || lower == "authorization" || lower == "host" || lower == "range" ||
            lower.starts_with("if-") || lower == "content-type")
          headers.emplace(name, value);
      }
      httplib::Result reply = request.method == "DELETE" ? azurite.Delete(request.target, headers)
                              : request.method == "HEAD" ? azurite.Head(request.target, headers)
                                                         : azurite.Get(request.target, headers);
      if (!reply) {
        response.status = 502;
        return;
      }
      response.status = reply->status;
      for (const auto& [name, value] : reply->headers) {
        const std::string lower = lowered(name);
        if (lower.starts_with("x-ms-") || lower == "etag" || lower == "last-modified" || lower == "content-range")
          response.set_header(name, value);
      }
      response.set_content(reply->body, reply->get_header_value("Content-Type"));
      // azurite has cut the range already; the relay's own server must not cut the reply again.
      const_cast<httplib::Request&>(request).ranges.clear();
    };
    // Like a real endpoint, keep a connection open for as many requests as the client sends on it: the
    // handshake count of a scan over TLS is what the benches measure.
    relay_.server().set_keep_alive_max_count(100000);
    // A reply goes out as two writes (head, then body); with Nagle's algorithm the body of a reply on a kept
    // connection waits for the client's delayed acknowledgement of the head, about 40 ms per request.
    relay_.server().set_tcp_nodelay(true);
    relay_.server().Get(".*", forward);
    relay_.server().Delete(".*", forward);
    relay_.start();
    http::testing::reset();
    http::testing::set_loopback_only(true);
    http::testing::set_extra_ca_pem(certs_.ca_text());
    http::testing::add_connect_to(host_ + ":443:127.0.0.1:" + std::to_string(relay_.port()));
  }
  ~AzureRelay() { http::testing::reset(); }
  AzureRelay(const AzureRelay&) = delete;
  AzureRelay& operator=(const AzureRelay&) = delete;

 private:
  static std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  std::string host_;
  test_support::TempDir dir_;
  test_support::TestCertificates certs_;
  test_support::LocalServer relay_;
  std::string origin_;
};
#endif

// The groups of `groups` that hold any id of `mine`, each as a set, keyed by nothing: the peers' accounts
// are shared, so groups of other tests' files are left out.
inline std::set<std::set<std::string>> groups_of(const std::map<std::string, std::vector<std::string>>& groups,
                                                 const std::set<std::string>& mine) {
  std::set<std::set<std::string>> out;
  for (const auto& [key, ids] : groups) {
    std::set<std::string> group(ids.begin(), ids.end());
    for (const auto& id : ids) {
      if (mine.contains(id)) {
        out.insert(group);
        break;
      }
    }
  }
  return out;
}

}  // namespace qd::scanner::testing
