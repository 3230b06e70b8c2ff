#pragma once
// The real peer (or key form) of each service for the conformance suite, read from the variables that
// scripts/peers/start-all prints. A service whose descriptor names no peer, or whose variables are absent,
// gives the reason to skip.
#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "oauth_fake.h"
#include "services/capabilities.h"
#include "test_support.h"

namespace qd::conformance {

// The four arguments of connect_access_key_provider.
struct AccessKeyArgs {
  std::string provider;
  std::string access_key_id;
  std::string secret_key;
  std::string region;
};

struct ServicePeer {
  AccessKeyArgs good;                 // connects
  AccessKeyArgs bad;                  // the same account with a wrong secret
  std::string bad_error_prefix;       // the start of the error text the bad credential gets
  std::vector<std::string> secrets;   // never to appear in an error text, the log or standard error
  std::shared_ptr<test_support::TlsRelay> relay;  // the product's host name on loopback, when one is needed
};

// The peer of `service`, or the reason it has none in this run.
std::expected<ServicePeer, std::string> peer_for(services::Service service);

// The HTTPS fake of the browser sign-in services, started by the first case that needs it and kept for the
// run (one fake, since its host map is process-wide).
auth::testing::OAuthFake& shared_oauth_fake();

// Every service of the capability table, and its folder name as the name of a parametrised case.
std::vector<services::Service> all_services();
std::string service_name(const ::testing::TestParamInfo<services::Service>& param);

// A case over every service with the HTTP seams cleared and limited to loopback, a data folder of its own
// (the sealing key file, the SFTP known hosts) and no secret service; skipped outside a test build.
class ServiceCase : public ::testing::TestWithParam<services::Service> {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  test_support::TempDir data_home_;
};

// A random text for wrong secrets and fresh names.
std::string random_text(std::size_t length);

}  // namespace qd::conformance
