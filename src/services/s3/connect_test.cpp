// The S3 connection check against the real loopback peers: s3rver 3.7.1 (QD_PEER_S3_ENDPOINT) and the
// fork that checks SigV4 signatures (QD_PEER_S3V4_ENDPOINT). The standard AWS hosts are reached on a local
// HTTPS listener through the HTTP layer's test host map, so nothing leaves the machine.
#include "services/s3/connect.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <mutex>

#include "platform/http/http.h"
#include "test_support.h"

namespace qd::services::s3 {
namespace {

using test_support::contains_no_secret;

struct Peer {
  std::string endpoint, key, secret;
};

std::optional<Peer> peer(const char* endpoint_variable) {
  auto endpoint = test_support::env(endpoint_variable);
  auto key = test_support::env("QD_PEER_S3_KEY");
  auto secret = test_support::env("QD_PEER_S3_SECRET");
  if (!endpoint || !key || !secret) return std::nullopt;
  return Peer{*endpoint, *key, *secret};
}

#define REQUIRE_PEER(var, name)                                                                     \
  auto name##_opt = peer(var);                                                                      \
  if (!name##_opt) GTEST_SKIP() << var << " and QD_PEER_S3_KEY/SECRET are not set (scripts/peers)"; \
  const Peer& name = *name##_opt

TEST(S3Connect, SignatureCheckingServerAcceptsTheRightSecretOnly) {
  REQUIRE_PEER("QD_PEER_S3V4_ENDPOINT", p);
  auto right = check_key_connection(p.key, p.secret, p.endpoint);
  EXPECT_TRUE(right) << right.error().text;

  // The fork also accepts unsigned requests, so only this refusal shows that a signature is sent and checked.
  const std::string wrong = "wrong-" + p.secret;
  auto refused = check_key_connection(p.key, wrong, p.endpoint);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(
      refused.error().text.starts_with("S3 auth failed: service error: 403 Forbidden, SignatureDoesNotMatch"))
      << refused.error().text;
  EXPECT_EQ(refused.error().kind, ErrorKind::permanent);
  EXPECT_TRUE(contains_no_secret(refused.error().text, {p.secret, wrong}));
}

TEST(S3Connect, IgnoresAwsCaBundleInTheEnvironment) {
  REQUIRE_PEER("QD_PEER_S3V4_ENDPOINT", p);
  ASSERT_EQ(::setenv("AWS_CA_BUNDLE", "/nonexistent/qd-aws-ca-bundle.pem", 1), 0);
  auto result = check_key_connection(p.key, p.secret, p.endpoint);
  ::unsetenv("AWS_CA_BUNDLE");
  EXPECT_TRUE(result) << result.error().text;
}

TEST(S3Connect, CustomEndpointIsAddressedPathStyle) {
  REQUIRE_PEER("QD_PEER_S3_ENDPOINT", p);
  for (const std::string& endpoint : {p.endpoint, p.endpoint + "/"}) {
    auto result = check_key_connection(p.key, p.secret, endpoint);
    EXPECT_TRUE(result) << endpoint << ": " << result.error().text;
  }
  // s3rver checks the key id even where it does not check signatures.
  auto unknown = check_key_connection("NOTAKEY", p.secret, p.endpoint);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(
      unknown.error().text.starts_with("S3 auth failed: service error: 403 Forbidden, InvalidAccessKeyId"))
      << unknown.error().text;
  EXPECT_TRUE(contains_no_secret(unknown.error().text, {p.secret}));
}

TEST(S3Connect, EndpointWithoutSchemeIsReachedOverHttps) {
  REQUIRE_PEER("QD_PEER_S3_ENDPOINT", p);
  ASSERT_TRUE(p.endpoint.starts_with("http://"));
  const std::string bare = p.endpoint.substr(7);
  // The peer speaks plain HTTP, so the TLS handshake that the rule demands fails.
  auto result = check_key_connection(p.key, p.secret, bare);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text.starts_with("S3 auth failed: dispatch failure: ")) << result.error().text;
  EXPECT_NE(result.error().text.find("(https://" + bare + "/)"), std::string::npos) << result.error().text;
  EXPECT_TRUE(contains_no_secret(result.error().text, {p.secret}));
}

// A stand-in for the AWS hosts over HTTPS with the test CA: it records which host and signing scope each
// request names and answers an empty bucket list (or, for one host, a page that is not S3 at all).
class AwsHosts : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef QD_TEST_SEAMS
    GTEST_SKIP() << "needs a test build (-DQD_TEST_SEAMS=ON) for the test host map";
#else
    certs_ = test_support::make_test_certificates(dir_.path(), hosts_);
    server_ = std::make_unique<test_support::LocalServer>(certs_);
    server_->server().Get("/", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      seen_.push_back(request.get_header_value("Host") + " " + request.get_header_value("Authorization"));
      if (request.get_header_value("Host") == "html.example.test") {
        response.set_content("<html><body>Welcome</body></html>", "text/html");
      } else {
        response.set_content(
            R"(<ListAllMyBucketsResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Buckets/></ListAllMyBucketsResult>)",
            "application/xml");
      }
    });
    server_->start();
    http::testing::reset();
    http::testing::set_loopback_only(true);
    http::testing::set_extra_ca_pem(certs_.ca_text());
    for (const auto& host : hosts_) {
      http::testing::add_connect_to(host + ":443:127.0.0.1:" + std::to_string(server_->port()));
    }
#endif
  }
  void TearDown() override {
#ifdef QD_TEST_SEAMS
    http::testing::reset();
#endif
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return std::exchange(seen_, {});
  }

  const std::vector<std::string> hosts_ = {"s3.eu-west-1.amazonaws.com", "s3.us-east-1.amazonaws.com",
                                           "s3.example.test", "html.example.test"};
  test_support::TempDir dir_;
  test_support::TestCertificates certs_;
  std::unique_ptr<test_support::LocalServer> server_;
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST_F(AwsHosts, RegionPicksTheStandardEndpointAndAnAddressSignsForUsEast1) {
  struct Case {
    std::string region_arg;
    std::string host;
    std::string scope;
  };
  const Case cases[] = {
      {"eu-west-1", "s3.eu-west-1.amazonaws.com", "/eu-west-1/s3/aws4_request"},
      {"us-east-1", "s3.us-east-1.amazonaws.com", "/us-east-1/s3/aws4_request"},
      {"s3.example.test", "s3.example.test", "/us-east-1/s3/aws4_request"},
      {"https://s3.example.test/", "s3.example.test", "/us-east-1/s3/aws4_request"},
  };
  for (const auto& c : cases) {
    auto result = check_key_connection("AKIDEXAMPLE", "test-secret-1", c.region_arg);
    EXPECT_TRUE(result) << c.region_arg << ": " << result.error().text;
    auto requests = seen();
    ASSERT_EQ(requests.size(), 1u) << c.region_arg;
    EXPECT_TRUE(requests[0].starts_with(c.host + " AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/")) << requests[0];
    EXPECT_NE(requests[0].find(c.scope), std::string::npos) << requests[0];
  }
}

TEST_F(AwsHosts, EmptyRegionAndForeignRepliesFail) {
  auto empty = check_key_connection("AKIDEXAMPLE", "test-secret-1", "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text, "S3 auth failed: failed to construct request: no region is set");

  auto html = check_key_connection("AKIDEXAMPLE", "test-secret-1", "html.example.test");
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().text,
            "S3 auth failed: response error: the reply to ListBuckets is not a bucket list for url "
            "(https://html.example.test/)");
  EXPECT_EQ(seen().size(), 1u);  // the empty region sent nothing
}

TEST(S3KeyForm, MaskedKeyIds) {
  EXPECT_EQ(masked_key_id("AKIAIOSFODNN7EXAMPLE", "amazons3"), "AKIAIO...@amazons3");
  EXPECT_EQ(masked_key_id("AKIAI", "amazons3"), "AKIAI@amazons3");
  EXPECT_EQ(masked_key_id("AKIAIO", "amazons3"), "AKIAIO...@amazons3");
  EXPECT_EQ(masked_key_id("abcde\u00E9", "s3"), "abcde...@s3");  // never cut inside a character
}

}  // namespace
}  // namespace qd::services::s3
