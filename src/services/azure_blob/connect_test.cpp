// The Azure connection check against azurite (QD_PEER_AZURE_BLOB_ENDPOINT, path-style), which verifies
// Shared Key signatures strictly. The public-cloud address form is checked through a local HTTPS relay to
// the same azurite, which reads the account from the host name as the cloud does.
#include "services/azure_blob/connect.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <random>

#include "platform/azure/shared_key.h"
#include "platform/http/http.h"
#include "test_support.h"

namespace qd::services::azure_blob {
namespace {

using test_support::contains_no_secret;

struct Peer {
  std::string endpoint, account, key;
};

// Reads the azurite address, account and key from the environment. It gives nullopt when any of
// them is unset, and REQUIRE_PEER turns that into a skip.
std::optional<Peer> peer() {
  auto endpoint = test_support::env("QD_PEER_AZURE_BLOB_ENDPOINT");
  auto account = test_support::env("QD_PEER_AZURE_ACCOUNT");
  auto key = test_support::env("QD_PEER_AZURE_KEY");
  if (!endpoint || !account || !key) return std::nullopt;
  return Peer{*endpoint, *account, *key};
}

#define REQUIRE_PEER(name)                                                                                \
  auto name##_opt = peer();                                                                               \
  if (!name##_opt) GTEST_SKIP() << "QD_PEER_AZURE_BLOB_ENDPOINT/ACCOUNT/KEY are not set (scripts/peers)"; \
  const Peer& name = *name##_opt

// 64 random bytes in base64 (88 characters) make a key that decodes like a real one, so the
// refusal comes from the signature check and not from decoding.
std::string random_key() {
  std::random_device device;
  std::string bytes(64, '\0');
  for (auto& b : bytes) b = static_cast<char>(device() & 0xff);
  return http::base64_encode(bytes);
}

// Two random_device values as decimal digits after a lower-case prefix, so the name holds only
// lower-case letters, digits and hyphens, and separate runs are unlikely to meet.
std::string random_container() {
  std::random_device device;
  return "qd-check-" + std::to_string(device()) + std::to_string(device());
}

// Creates (PUT) or deletes (DELETE) a container with a signed request, for test set-up only.
long container_request(const Peer& p, const std::string& method, const std::string& container) {
  const std::string path =
      p.endpoint.substr(p.endpoint.find('/', p.endpoint.find("://") + 3)) + "/" + container;
  azure::Query query = {{"restype", "container"}};
  http::Request request;
  request.method = method;
  request.url = p.endpoint + "/" + container + "?restype=container";
  request.headers = {{"x-ms-date", azure::http_date(std::chrono::system_clock::now())},
                     {"x-ms-version", "2021-08-06"}};
  // The 0 is the content length. Authorization is added only after signing, because the signed
  // headers must be exactly the ones already in the request.
  auto text = azure::string_to_sign({method, p.account, path, query, request.headers, 0});
  request.headers.emplace_back("Authorization", *azure::authorization(p.account, p.key, text));
  auto response = http::perform(request);
  // -1 when no reply arrived, so an assertion on 201 or 202 fails with a value that no HTTP status
  // takes.
  return response ? response->status : -1;
}

TEST(AzureConnect, RightKeyPassesWithContainers) {
  REQUIRE_PEER(p);
  const auto container = random_container();
  // ASSERT stops here if creation fails. The EXPECT below lets the deletion still run when the
  // check fails, so the container is not left behind.
  ASSERT_EQ(container_request(p, "PUT", container), 201);
  auto result = check_key_connection_at(p.endpoint, p.account, p.key);
  EXPECT_TRUE(result) << result.error().text;
  EXPECT_EQ(container_request(p, "DELETE", container), 202);
}

TEST(AzureConnect, WrongKeyIsRefusedWithTheServiceDescription) {
  REQUIRE_PEER(p);
  const auto wrong = random_key();
  auto refused = check_key_connection_at(p.endpoint, p.account, wrong);
  ASSERT_FALSE(refused);
  // A 403 keeps its service text and the permanent kind, and neither the right key nor the wrong
  // one may appear in the text.
  EXPECT_TRUE(refused.error().text.starts_with("Azure Auth Failed: HttpError { Status: 403, Error Code: "))
      << refused.error().text;
  EXPECT_EQ(refused.error().kind, ErrorKind::permanent);
  EXPECT_TRUE(contains_no_secret(refused.error().text, {p.key, wrong}));

  // A key that is not base64 fails with the decoding message, not with a service reply.
  auto garbled = check_key_connection_at(p.endpoint, p.account, "not a base64 key!");
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().text, "Azure Auth Failed: The storage account key is not valid base64 text.");
}

TEST(AzureConnect, AccountWithoutContainersPasses) {
  // A second emulator account that no test writes to; the main one holds the containers the tests make.
  auto endpoint = test_support::env("QD_PEER_AZURE_EMPTY_BLOB_ENDPOINT");
  auto account = test_support::env("QD_PEER_AZURE_EMPTY_ACCOUNT");
  auto key = test_support::env("QD_PEER_AZURE_EMPTY_KEY");
  if (!endpoint || !account || !key) {
    GTEST_SKIP() << "QD_PEER_AZURE_EMPTY_BLOB_ENDPOINT/ACCOUNT/KEY are not set (scripts/peers)";
  }
  // This account holds no containers, so passing shows that an empty first page counts as success.
  auto result = check_key_connection_at(*endpoint, *account, *key);
  EXPECT_TRUE(result) << result.error().text;
}

TEST(AzureConnect, PublicCloudAddressSignsTheAccountOnce) {
  REQUIRE_PEER(p);
#ifndef QD_TEST_SEAMS
  GTEST_SKIP() << "needs a test build (-DQD_TEST_SEAMS=ON) for the test host map";
#else
  const std::string host = p.account + ".blob.core.windows.net";
  test_support::TempDir dir;
  auto certs = test_support::make_test_certificates(dir.path(), {host});
  test_support::LocalServer relay(certs);
  // The origin is azurite's scheme, host and port, cut at the first '/' after "://".
  const std::string origin = p.endpoint.substr(0, p.endpoint.find('/', p.endpoint.find("://") + 3));
  relay.server().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    httplib::Client azurite(origin);
    httplib::Headers headers;
    // Only the x-ms- headers, Authorization and Host reach azurite. Host carries the account in
    // its name, and azurite reads the account from it as the cloud does.
    for (const auto& [name, value] : request.headers) {
      if (name.starts_with("x-ms-") || name == "Authorization" || name == "Host")
        headers.emplace(name, value);
    }
    auto reply = azurite.Get(request.target, headers);
    if (!reply) {
      // 502 when azurite does not answer, so a lost upstream shows as a failed check.
      response.status = 502;
      return;
    }
    response.status = reply->status;
    response.set_content(reply->body, reply->get_header_value("Content-Type"));
  });
  relay.start();
  // Test seams: loopback only, the test CA trusted, and the public host name sent to the relay's
  // port. They are reset before and after so no later test inherits them.
  http::testing::reset();
  http::testing::set_loopback_only(true);
  http::testing::set_extra_ca_pem(certs.ca_text());
  http::testing::add_connect_to(host + ":443:127.0.0.1:" + std::to_string(relay.port()));

  // Here the address comes from public_blob_endpoint. A right key passing shows the signature
  // matches what azurite derives from the host name.
  auto right = check_key_connection(p.account, p.key);
  EXPECT_TRUE(right) << right.error().text;
  auto wrong = check_key_connection(p.account, random_key());
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().text.starts_with("Azure Auth Failed: HttpError { Status: 403"))
      << wrong.error().text;
  http::testing::reset();
#endif
}

TEST(AzureConnect, AccountNamesThatAreNotHostLabelsSendNothing) {
  // Dots, a slash and '?' cannot form a host label, so the check fails at the address and sends
  // nothing.
  auto result = check_key_connection("evil.example.com/x?", random_key());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text,
            "Azure Auth Failed: The storage account name must be 3 to 24 lower-case letters and digits.");
}

TEST(AzureKeyForm, AzureConnectionStrings) {
  auto good = parse_azure_connection_string(
      "DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=a2V5==;EndpointSuffix=core.windows.net");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->name, "acct");
  EXPECT_EQ(good->key, "a2V5==");
  auto later_wins = parse_azure_connection_string("DefaultEndpointsProtocol=https;AccountName=a;AccountName=b;AccountKey=k");
  ASSERT_TRUE(later_wins);
  EXPECT_EQ(later_wins->name, "b");
  // An empty AccountKey, a missing AccountName and a space before AccountName all give nullopt;
  // the last fails because pieces are not trimmed.
  EXPECT_FALSE(parse_azure_connection_string("DefaultEndpointsProtocol=https;AccountName=acct;AccountKey="));
  EXPECT_FALSE(parse_azure_connection_string("DefaultEndpointsProtocol=https;AccountKey=k"));
  EXPECT_FALSE(parse_azure_connection_string("DefaultEndpointsProtocol=https; AccountName=a;AccountKey=k"));
}

}  // namespace
}  // namespace qd::services::azure_blob
