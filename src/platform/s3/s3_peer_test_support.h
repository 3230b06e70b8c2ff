#pragma once
// Test support: the s3rver peers of scripts/peers (QD_PEER_S3_ENDPOINT, or the signature-checking fork at
// QD_PEER_S3V4_ENDPOINT, with QD_PEER_S3_KEY and QD_PEER_S3_SECRET), and a fresh random bucket per test
// that is emptied and removed at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http.h"
#include "platform/s3/client.h"
#include "test_support.h"

namespace qd::s3::testing {

struct S3Peer {
  std::string endpoint, key, secret;

  static std::optional<S3Peer> from_env(const char* endpoint_variable = "QD_PEER_S3_ENDPOINT") {
    auto endpoint = test_support::env(endpoint_variable);
    auto key = test_support::env("QD_PEER_S3_KEY");
    auto secret = test_support::env("QD_PEER_S3_SECRET");
    if (!endpoint || !key || !secret) return std::nullopt;
    return S3Peer{*endpoint, *key, *secret};
  }
  ClientConfig config() const { return ClientConfig{key, secret, "us-east-1", endpoint}; }
  // The packed credential text the account keeps: key id, secret and the endpoint as the region text.
  std::string token() const { return key + ":::" + secret + ":::" + endpoint; }
};

// One signed request to the peer with a body (PUT of a bucket or object); returns the HTTP status or -1.
inline long signed_request(const S3Peer& peer, const std::string& method, const std::string& bucket,
                           const std::string& key, const std::string& body = {}) {
  Endpoint endpoint{peer.endpoint, true, "us-east-1"};
  http::Request request;
  request.method = method;
  request.url = request_url(endpoint, bucket, key, "");
  request.path_as_is = true;
  request.body = body;
  request.headers = {{"x-amz-content-sha256", "UNSIGNED-PAYLOAD"},
                     {"Content-Type", "application/octet-stream"}};
  request.aws_sigv4 = http::AwsSigV4{"us-east-1", "s3", peer.key, peer.secret};
  auto response = http::perform(request);
  return response ? response->status : -1;
}

// A bucket of random name, created at construction; its objects and the bucket go at destruction.
class TestBucket {
 public:
  explicit TestBucket(const S3Peer& peer) : peer_(peer) {
    std::random_device rd;
    name_ = "qd-list-" + std::to_string(rd()) + "-" + std::to_string(rd());
    created_ = signed_request(peer_, "PUT", name_, "") == 200;
  }
  ~TestBucket() {
    const Client client(peer_.config());
    std::vector<std::string> keys;
    std::optional<std::string> token;
    for (int page = 0; page < 100; ++page) {
      auto listed = client.list_objects_v2(name_, token);
      if (!listed) break;
      for (const auto& object : listed->objects) {
        if (object.key) keys.push_back(*object.key);
      }
      if (!listed->truncated || !listed->next_continuation_token) break;
      token = listed->next_continuation_token;
    }
    in_parallel(keys.size(), [&](std::size_t i) { return client.delete_object(name_, keys[i]).has_value(); });
    signed_request(peer_, "DELETE", name_, "");
  }
  TestBucket(const TestBucket&) = delete;
  TestBucket& operator=(const TestBucket&) = delete;

  bool created() const { return created_; }
  const std::string& name() const { return name_; }
  bool put(const std::string& key, const std::string& content) const {
    return signed_request(peer_, "PUT", name_, key, content) == 200;
  }
  // Puts `count` objects "{prefix}{i:05}" with content "{i}", several at a time; false when any failed.
  bool put_many(const std::string& prefix, std::size_t count) const {
    return in_parallel(count, [&](std::size_t i) {
      char number[24];
      std::snprintf(number, sizeof number, "%05zu", i);
      return put(prefix + number, std::to_string(i));
    });
  }

 private:
  // Runs job(0) .. job(count - 1) on eight threads; false when any returned false.
  template <class Job>
  static bool in_parallel(std::size_t count, const Job& job) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
      workers.emplace_back([&] {
        for (std::size_t i = next++; i < count; i = next++) {
          if (!job(i)) ok = false;
        }
      });
    }
    for (auto& worker : workers) worker.join();
    return ok;
  }

  S3Peer peer_;
  std::string name_;
  bool created_ = false;
};

}  // namespace qd::s3::testing

#define QD_REQUIRE_S3_PEER(var, endpoint_variable)                                                 \
  auto var##_opt = ::qd::s3::testing::S3Peer::from_env(endpoint_variable);                         \
  if (!var##_opt)                                                                                  \
    GTEST_SKIP() << endpoint_variable << " and QD_PEER_S3_KEY/SECRET are not set (scripts/peers)"; \
  const ::qd::s3::testing::S3Peer& var = *var##_opt
