// What the conformance suite needs to know about Google Cloud Storage: its key is checked by its form.
#include "service_descriptor.h"

namespace qd::services::gcs::testing {
namespace {

constexpr std::string_view kServiceAccountKey =
    R"({"type": "service_account", "project_id": "qd-test", "private_key_id": "0",)"
    R"( "private_key": "-----BEGIN PRIVATE KEY-----\nTEST-ONLY-NOT-A-KEY\n-----END PRIVATE KEY-----\n",)"
    R"( "client_email": "scanner@qd-test.iam.gserviceaccount.com"})";

// Checked by the key's form alone: no peer, no request.
std::expected<conformance::ServicePeer, std::string> peer(const std::string& wrong) {
  return conformance::ServicePeer{
      {"Google Cloud Storage", std::string(kServiceAccountKey), "", ""},
      {"Google Cloud Storage", "{\"type\": \"authorized_user\", \"private_key\": \"" + wrong + "\"}", "", ""},
      "Invalid Google Cloud Storage key: ",
      {"TEST-ONLY-NOT-A-KEY", wrong},
      nullptr};
}

}  // namespace

const conformance::ServiceDescriptor& conformance_descriptor() {
  static const conformance::ServiceDescriptor d{.service = Service::gcs, .peer = peer};
  return d;
}

const conformance::DescriptorRegistration kRegistered{conformance_descriptor};

}  // namespace qd::services::gcs::testing
