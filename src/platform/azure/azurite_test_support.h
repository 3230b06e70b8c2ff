#pragma once
// Test support: the azurite peer of scripts/peers (QD_PEER_AZURE_BLOB_ENDPOINT, path-style, with
// QD_PEER_AZURE_ACCOUNT and QD_PEER_AZURE_KEY), and a fresh random container per test, removed with its
// blobs at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>

#include "platform/azure/shared_key.h"
#include "platform/http/http.h"
#include "test_support.h"

namespace qd::azure::testing {

// The packed credential that tests give the scripted loopback Blob services.
inline const std::string kScriptedToken = "key:::devstoreaccount1:::" + http::base64_encode("test-key-1");

struct AzuritePeer {
  std::string endpoint, account, key;

  static std::optional<AzuritePeer> from_env() {
    auto endpoint = test_support::env("QD_PEER_AZURE_BLOB_ENDPOINT");
    auto account = test_support::env("QD_PEER_AZURE_ACCOUNT");
    auto key = test_support::env("QD_PEER_AZURE_KEY");
    if (!endpoint || !account || !key) return std::nullopt;
    return AzuritePeer{*endpoint, *account, *key};
  }
  // The packed credential text the account keeps.
  std::string token() const { return "key:::" + account + ":::" + key; }
  // "http://127.0.0.1:PORT", the emulator's origin.
  std::string origin() const { return endpoint.substr(0, endpoint.find('/', endpoint.find("://") + 3)); }
};

// One signed request with a body to `path` (unencoded, below the account: "cont" or "cont/blob"); returns
// the HTTP status or -1.
inline long signed_request(const AzuritePeer& peer, const std::string& method, const std::string& path,
                           const Query& query, const std::string& body = {}, http::Headers extra = {}) {
  const std::string encoded = "/" + http::url_encode(path, true);
  http::Request request;
  request.method = method;
  request.url = peer.endpoint + encoded;
  request.path_as_is = true;
  for (std::size_t i = 0; i < query.size(); ++i) {
    request.url +=
        (i ? "&" : "?") + http::url_encode(query[i].first) + "=" + http::url_encode(query[i].second);
  }
  request.body = body;
  request.headers = {{"x-ms-date", http_date(std::chrono::system_clock::now())},
                     {"x-ms-version", "2021-08-06"}};
  for (auto& header : extra) request.headers.push_back(std::move(header));
  const std::string signed_path = peer.endpoint.substr(peer.origin().size()) + encoded;
  auto text = string_to_sign({method, peer.account, signed_path, query, request.headers, body.size()});
  request.headers.emplace_back("Authorization", *authorization(peer.account, peer.key, text));
  auto response = http::perform(request);
  return response ? response->status : -1;
}

class TestContainer {
 public:
  explicit TestContainer(const AzuritePeer& peer) : peer_(peer) {
    std::random_device rd;
    name_ = "qd-list-" + std::to_string(rd()) + "-" + std::to_string(rd());
    created_ = signed_request(peer_, "PUT", name_, {{"restype", "container"}}) == 201;
  }
  ~TestContainer() { signed_request(peer_, "DELETE", name_, {{"restype", "container"}}); }
  TestContainer(const TestContainer&) = delete;
  TestContainer& operator=(const TestContainer&) = delete;

  bool created() const { return created_; }
  const std::string& name() const { return name_; }
  bool put(const std::string& blob, const std::string& content) const {
    return signed_request(peer_, "PUT", name_ + "/" + blob, {}, content,
                          {{"Content-Type", "application/octet-stream"}, {"x-ms-blob-type", "BlockBlob"}}) ==
           201;
  }

 private:
  AzuritePeer peer_;
  std::string name_;
  bool created_ = false;
};

}  // namespace qd::azure::testing

#define QD_REQUIRE_AZURITE(var)                                                                          \
  auto var##_opt = ::qd::azure::testing::AzuritePeer::from_env();                                        \
  if (!var##_opt) GTEST_SKIP() << "QD_PEER_AZURE_BLOB_ENDPOINT/ACCOUNT/KEY are not set (scripts/peers)"; \
  const ::qd::azure::testing::AzuritePeer& var = *var##_opt
