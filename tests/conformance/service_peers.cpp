#include "service_peers.h"

#include <random>

#include "platform/http/http.h"
#include "platform/protect/protect.h"

namespace qd::conformance {
namespace {

using services::Service;
using test_support::env;

// Every variable named, or the reason naming the first missing one.
std::expected<std::vector<std::string>, std::string> variables(std::initializer_list<const char*> names) {
  std::vector<std::string> values;
  for (const char* name : names) {
    auto value = env(name);
    if (!value) return std::unexpected(std::string(name) + " is not set: start the peers with scripts/peers/start-all");
    values.push_back(*value);
  }
  return values;
}

std::string random_base64_key() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::random_device rd;
  std::string key;
  for (int i = 0; i < 84; ++i) key += kAlphabet[rd() % 64];
  return key + "==";  // 64 bytes, the length of a real account key
}

constexpr std::string_view kServiceAccountKey =
    R"({"type": "service_account", "project_id": "qd-test", "private_key_id": "0",)"
    R"( "private_key": "-----BEGIN PRIVATE KEY-----\nTEST-ONLY-NOT-A-KEY\n-----END PRIVATE KEY-----\n",)"
    R"( "client_email": "scanner@qd-test.iam.gserviceaccount.com"})";

}  // namespace

std::vector<Service> all_services() {
  std::vector<Service> all;
  for (const auto& c : services::capability_table()) all.push_back(c.service);
  return all;
}

std::string service_name(const ::testing::TestParamInfo<Service>& param) {
  return std::string(services::capabilities(param.param).folder);
}

void ServiceCase::SetUp() {
#ifndef QD_TEST_SEAMS
  GTEST_SKIP() << "the conformance suite needs a test build (-DQD_TEST_SEAMS=ON)";
#else
  ::setenv("XDG_DATA_HOME", data_home_.path().c_str(), 1);
  protect::testing::set_secret_service_enabled(false);
  http::testing::reset();
  http::testing::set_loopback_only(true);
#endif
}

void ServiceCase::TearDown() {
#ifdef QD_TEST_SEAMS
  http::testing::reset();
#endif
}

auth::testing::OAuthFake& shared_oauth_fake() {
  static auto* fake = new auth::testing::OAuthFake();
  return *fake;
}

std::string random_text(std::size_t length) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += kChars[rd() % 36];
  return text;
}

namespace {

std::expected<ServicePeer, std::string> peer_of(Service service) {
  const std::string wrong = "wrong-" + random_text(16);
  switch (service) {
    case Service::s3: {
      // The fork that checks SigV4 signatures: a wrong secret must be refused, not just accepted.
      auto v = variables({"QD_PEER_S3V4_ENDPOINT", "QD_PEER_S3_KEY", "QD_PEER_S3_SECRET"});
      if (!v) return std::unexpected(v.error());
      const auto& endpoint = (*v)[0];
      return ServicePeer{{"Amazon S3", (*v)[1], (*v)[2], endpoint}, {"Amazon S3", (*v)[1], wrong, endpoint},
                         "S3 auth failed: ", {(*v)[2], wrong}, nullptr};
    }
    case Service::azure_blob: {
      auto v = variables({"QD_PEER_AZURE_BLOB_ENDPOINT", "QD_PEER_AZURE_ACCOUNT", "QD_PEER_AZURE_KEY"});
      if (!v) return std::unexpected(v.error());
      const auto& endpoint = (*v)[0];
      const std::string origin = endpoint.substr(0, endpoint.find('/', endpoint.find("://") + 3));
      // The connection addresses the public cloud host of the account; the relay answers for it.
      auto relay = std::make_shared<test_support::TlsRelay>((*v)[1] + ".blob.core.windows.net", origin);
      const std::string wrong_key = random_base64_key();
      return ServicePeer{{"Azure Blob Storage", (*v)[1], (*v)[2], ""},
                         {"Azure Blob Storage", (*v)[1], wrong_key, ""},
                         "Azure Auth Failed: ",
                         {(*v)[2], wrong_key},
                         relay};
    }
    case Service::nextcloud: {
      auto v = variables({"QD_PEER_DAV_URL", "QD_PEER_DAV_USER", "QD_PEER_DAV_PASS"});
      if (!v) return std::unexpected(v.error());
      return ServicePeer{{"Nextcloud", (*v)[1], (*v)[2], (*v)[0]},
                         {"Nextcloud", (*v)[1], wrong, (*v)[0]},
                         "Nextcloud auth failed: HTTP 401 Unauthorized",
                         {(*v)[2], wrong},
                         nullptr};
    }
    case Service::ftp:
    case Service::sftp: {
      const bool sftp = service == Service::sftp;
      auto v = sftp ? variables({"QD_PEER_SFTP_HOST", "QD_PEER_SFTP_PORT", "QD_PEER_SFTP_USER", "QD_PEER_SFTP_PASS"})
                    : variables({"QD_PEER_FTP_HOST", "QD_PEER_FTP_PORT", "QD_PEER_FTP_USER", "QD_PEER_FTP_PASS"});
      if (!v) return std::unexpected(v.error());
      const std::string provider = sftp ? "SFTP" : "FTP";
      const std::string host_text = (*v)[0] + ":" + (*v)[1];
      return ServicePeer{{provider, (*v)[2], (*v)[3], host_text},
                         {provider, (*v)[2], wrong, host_text},
                         sftp ? "[Session(-18)] Authentication failed" : "Invalid response: [530] ",
                         {(*v)[3], wrong},
                         nullptr};
    }
    case Service::gcs:
      // Checked by the key's form alone: no peer, no request.
      return ServicePeer{{"Google Cloud Storage", std::string(kServiceAccountKey), "", ""},
                         {"Google Cloud Storage", "{\"type\": \"authorized_user\", \"private_key\": \"" + wrong + "\"}",
                          "", ""},
                         "Invalid Google Cloud Storage key: ",
                         {"TEST-ONLY-NOT-A-KEY", wrong},
                         nullptr};
    default:
      return std::unexpected(std::string("no peer for ") + std::string(services::capabilities(service).folder) +
                             " in this suite yet (see known-gaps.md)");
  }
}

}  // namespace

std::expected<ServicePeer, std::string> peer_for(Service service) {
  auto peer = peer_of(service);
  // A peer whose secret equals its key id (s3rver's S3RVER/S3RVER) cannot show that the secret stays out of
  // the record, which names the key id by design; the wrong secret still can.
  if (peer) std::erase(peer->secrets, peer->good.access_key_id);
  return peer;
}

}  // namespace qd::conformance
