// Connection checks, good and bad credential, for every service through connect_access_key against its real
// peer. Services that connect otherwise (browser sign-in, MEGA log-in) are skipped by the capability table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "auth/connect_access_key.h"
#include "records/credentials.h"
#include "logger/activity_log.h"
#include "platform/http/http.h"
#include "platform/protect/protect.h"
#include "service_peers.h"

namespace qd::conformance {
namespace {

using services::capabilities;
using services::ConnectKind;
using services::Service;
using test_support::contains_no_secret;

class Conformance : public ServiceCase {
 protected:

  // The service's peer, with the seams pointing at it; skips when the service has none in this run.
  std::optional<ServicePeer> connectable_peer() {
    const auto& caps = capabilities(GetParam());
    if (caps.connect != ConnectKind::access_key && caps.connect != ConnectKind::key_form) return std::nullopt;
    auto peer = peer_for(GetParam());
    if (!peer) return std::nullopt;
#ifdef QD_TEST_SEAMS
    if (peer->relay) {
      http::testing::add_connect_to(peer->relay->connect_to_entry());
      http::testing::set_extra_ca_pem(peer->relay->ca_text());
    }
#endif
    return std::move(*peer);
  }
  std::string skip_reason() {
    const auto& caps = capabilities(GetParam());
    if (caps.connect == ConnectKind::oauth) return "connects by browser sign-in, not by a key";
    if (caps.connect == ConnectKind::mega_login) return "connects through connect_mega_provider, not by a key";
    return peer_for(GetParam()).error();
  }

  // Runs the connection with standard error captured; fails the test if any secret reached it or the log.
  Result<StorageData> connect(const AccessKeyArgs& args, const std::vector<std::string>& secrets) {
    const std::size_t logged = logger::get_logs().size();
    ::testing::internal::CaptureStderr();
    auto result = auth::connect_access_key(args.provider, args.access_key_id, args.secret_key, args.region);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains_no_secret(err, secrets)) << "standard error";
    const auto logs = logger::get_logs();
    for (std::size_t i = logged; i < logs.size(); ++i) {
      EXPECT_TRUE(contains_no_secret(logs[i].details + logs[i].action, secrets)) << "log entry " << i;
    }
    if (!result) {
      EXPECT_TRUE(contains_no_secret(result.error().text, secrets)) << "error text";
    }
    return result;
  }
};

TEST_P(Conformance, ConnectionCheckAcceptsTheRightCredential) {
  auto peer = connectable_peer();
  if (!peer) GTEST_SKIP() << skip_reason();
  auto record = connect(peer->good, peer->secrets);
  ASSERT_TRUE(record) << record.error().text;
  // Only the sealed token carries the credential, and it opens to the plain form.
  EXPECT_TRUE(record->access_token.starts_with(records::kSealedPrefix));
  for (const std::string* field : {&record->email, &record->user_id, &record->access_token}) {
    EXPECT_TRUE(contains_no_secret(*field, peer->secrets));
  }
  auto opened = records::open_record_credentials(*record);
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_NE(opened->access_token.find(GetParam() == Service::gcs ? peer->good.access_key_id : peer->good.secret_key),
            std::string::npos);
}

TEST_P(Conformance, ConnectionCheckRefusesAWrongCredential) {
  auto peer = connectable_peer();
  if (!peer) GTEST_SKIP() << skip_reason();
  auto record = connect(peer->bad, peer->secrets);
  ASSERT_FALSE(record) << "a wrong credential connected";
  EXPECT_TRUE(record.error().text.starts_with(peer->bad_error_prefix)) << record.error().text;
}

INSTANTIATE_TEST_SUITE_P(Services, Conformance, ::testing::ValuesIn(all_services()), service_name);

}  // namespace
}  // namespace qd::conformance
