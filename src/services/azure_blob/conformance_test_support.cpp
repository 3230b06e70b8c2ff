// What the conformance suite needs to know about Azure Blob Storage: azurite behind a TLS relay.
#include "service_descriptor.h"

#include <memory>
#include <random>

namespace qd::services::azure_blob::testing {
namespace {

std::string random_base64_key() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::random_device rd;
  std::string key;
  for (int i = 0; i < 84; ++i) key += kAlphabet[rd() % 64];
  return key + "==";  // 64 bytes, the length of a real account key
}

std::expected<conformance::ServicePeer, std::string> peer(const std::string&) {
  auto v = conformance::peer_variables({"QD_PEER_AZURE_BLOB_ENDPOINT", "QD_PEER_AZURE_ACCOUNT", "QD_PEER_AZURE_KEY"});
  if (!v) return std::unexpected(v.error());
  const auto& endpoint = (*v)[0];
  const std::string origin = endpoint.substr(0, endpoint.find('/', endpoint.find("://") + 3));
  // The connection addresses the public cloud host of the account; the relay answers for it.
  auto relay = std::make_shared<test_support::TlsRelay>((*v)[1] + ".blob.core.windows.net", origin);
  const std::string wrong_key = random_base64_key();
  return conformance::ServicePeer{{"Azure Blob Storage", (*v)[1], (*v)[2], ""},
                                  {"Azure Blob Storage", (*v)[1], wrong_key, ""},
                                  "Azure Auth Failed: ",
                                  {(*v)[2], wrong_key},
                                  relay};
}

}  // namespace

const conformance::ServiceDescriptor& conformance_descriptor() {
  static const conformance::ServiceDescriptor d{
      .service = Service::azure_blob, .peer = peer, .tree = conformance::TreeKind::azure_container};
  return d;
}

const conformance::DescriptorRegistration kRegistered{conformance_descriptor};

}  // namespace qd::services::azure_blob::testing
