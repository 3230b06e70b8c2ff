// What the conformance suite needs to know about Nextcloud: the apache DAV peer.
#include "service_descriptor.h"

namespace qd::services::nextcloud::testing {
namespace {

std::expected<conformance::ServicePeer, std::string> peer(const std::string& wrong) {
  auto v = conformance::peer_variables({"QD_PEER_DAV_URL", "QD_PEER_DAV_USER", "QD_PEER_DAV_PASS"});
  if (!v) return std::unexpected(v.error());
  return conformance::ServicePeer{{"Nextcloud", (*v)[1], (*v)[2], (*v)[0]},
                                  {"Nextcloud", (*v)[1], wrong, (*v)[0]},
                                  "Nextcloud auth failed: HTTP 401 Unauthorized",
                                  {(*v)[2], wrong},
                                  nullptr};
}

}  // namespace

const conformance::ServiceDescriptor& conformance_descriptor() {
  static const conformance::ServiceDescriptor d{
      .service = Service::nextcloud, .peer = peer, .tree = conformance::TreeKind::dav};
  return d;
}

const conformance::DescriptorRegistration kRegistered{conformance_descriptor};

}  // namespace qd::services::nextcloud::testing
