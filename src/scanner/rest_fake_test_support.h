#pragma once
// Test support: one local HTTPS server that stands in for the Google Drive, Microsoft Graph, Dropbox and
// pCloud API hosts. The product's addresses stay as they are: the HTTP layer's test seams connect those
// hosts to the server and trust its test CA. Every request is recorded; replies come from a responder.
#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/http.h"
#include "test_support.h"

namespace qd::scanner::testing {

struct RecordedRequest {
  std::string method;
  std::string host;    // the Host header without its port
  std::string target;  // path and query as sent
  std::string authorization;
  std::string content_type;
  std::string body;
};

struct FakeReply {
  int status = 200;
  std::string body = R"({"result":0})";
  std::vector<std::pair<std::string, std::string>> headers;
};

inline const std::vector<std::string>& rest_fake_hosts() {
  static const std::vector<std::string> hosts{"www.googleapis.com", "graph.microsoft.com",
                                              "api.dropboxapi.com", "api.pcloud.com", "eapi.pcloud.com"};
  return hosts;
}

class RestFake {
 public:
  RestFake() : certs_(test_support::make_test_certificates(dir_.path(), rest_fake_hosts())), server_(certs_) {
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
      RecordedRequest seen{request.method,
                           request.get_header_value("Host"),
                           request.target,
                           request.get_header_value("Authorization"),
                           request.get_header_value("Content-Type"),
                           request.body};
      seen.host = seen.host.substr(0, seen.host.find(':'));
      FakeReply reply;
      {
        // Replies are made one at a time, so a responder may keep state of its own.
        std::lock_guard lock(mutex_);
        requests_.push_back(seen);
        if (responder_) reply = responder_(seen);
      }
      response.status = reply.status;
      for (const auto& [name, value] : reply.headers) response.set_header(name, value);
      response.set_content(reply.body, "application/json");
    };
    server_.server().Get(".*", handle);
    server_.server().Post(".*", handle);
    server_.server().Patch(".*", handle);
    server_.server().Delete(".*", handle);
    server_.start();
    http::testing::set_extra_ca_pem(certs_.ca_text());
    for (const auto& host : rest_fake_hosts()) {
      http::testing::add_connect_to(host + ":443:127.0.0.1:" + std::to_string(server_.port()));
    }
  }
  ~RestFake() { http::testing::reset(); }
  RestFake(const RestFake&) = delete;
  RestFake& operator=(const RestFake&) = delete;

  // Answers every later request, one request at a time.
  void respond(std::function<FakeReply(const RecordedRequest&)> responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
  }
  // Answers the requests in turn from `replies`, the last one repeating.
  void respond_in_turn(std::vector<FakeReply> replies) {
    respond([replies = std::move(replies), next = std::size_t{0}](const RecordedRequest&) mutable {
      const FakeReply& reply = replies[std::min(next, replies.size() - 1)];
      ++next;
      return reply;
    });
  }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  test_support::TempDir dir_;
  test_support::TestCertificates certs_;
  test_support::LocalServer server_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::function<FakeReply(const RecordedRequest&)> responder_;
};

}  // namespace qd::scanner::testing
