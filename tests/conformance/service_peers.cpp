/*
 * Builds the conformance suite's peers and shared fixtures. Peer settings come from the QD_PEER_*
 * environment variables, and peer_for asks each service's descriptor for its peer, using a random
 * wrong secret. Every case gets its own data folder, HTTP seams that are reset and limited to
 * loopback, and no secret service. One OAuth fake is kept for the whole run.
 */
#include "service_peers.h"

#include <random>

#include "platform/http/http.h"
#include "platform/protect/protect.h"
#include "service_descriptor.h"

namespace qd::conformance {

using services::Service;
using test_support::env;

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
  // The fake is made on the first call and never deleted, so every later case gets the same
  // instance.
  static auto* fake = new auth::testing::OAuthFake();
  return *fake;
}

std::string random_text(std::size_t length) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string text;
  // 36 is the number of letters and digits in kChars, so each character is drawn from that set.
  for (std::size_t i = 0; i < length; ++i) text += kChars[rd() % 36];
  return text;
}

std::expected<std::vector<std::string>, std::string> peer_variables(std::initializer_list<const char*> names) {
  std::vector<std::string> values;
  for (const char* name : names) {
    auto value = env(name);
    // Returns at the first variable that is not set, and the values read before it are dropped.
    if (!value) return std::unexpected(std::string(name) + " is not set: start the peers with scripts/peers/start-all");
    values.push_back(*value);
  }
  return values;
}

std::expected<ServicePeer, std::string> file_server_peer(bool sftp, const std::string& wrong) {
  auto v = sftp ? peer_variables({"QD_PEER_SFTP_HOST", "QD_PEER_SFTP_PORT", "QD_PEER_SFTP_USER", "QD_PEER_SFTP_PASS"})
                : peer_variables({"QD_PEER_FTP_HOST", "QD_PEER_FTP_PORT", "QD_PEER_FTP_USER", "QD_PEER_FTP_PASS"});
  if (!v) return std::unexpected(v.error());
  const std::string provider = sftp ? "SFTP" : "FTP";
  const std::string host_text = (*v)[0] + ":" + (*v)[1];
  // The good and bad arguments differ only in the secret. Both the real password and the wrong one
  // are listed as secrets. Host and port are joined as "host:port".
  return ServicePeer{{provider, (*v)[2], (*v)[3], host_text},
                     {provider, (*v)[2], wrong, host_text},
                     sftp ? "[Session(-18)] Authentication failed" : "Invalid response: [530] ",
                     {(*v)[3], wrong},
                     nullptr};
}

std::expected<ServicePeer, std::string> peer_for(Service service) {
  const auto& d = descriptor(service);
  if (!d.peer) {
    return std::unexpected(std::string("no peer for ") + std::string(services::capabilities(service).folder) +
                           " in this suite yet (see known-gaps.md)");
  }
  auto peer = d.peer("wrong-" + random_text(16));
  // A peer whose secret equals its key id (s3rver's S3RVER/S3RVER) cannot show that the secret stays out of
  // the record, which names the key id by design; the wrong secret still can.
  if (peer) std::erase(peer->secrets, peer->good.access_key_id);
  return peer;
}

}  // namespace qd::conformance
