// What the conformance suite needs to know about Amazon S3: the s3rver peers.
#include "service_descriptor.h"

namespace qd::services::s3::testing {
namespace {

std::expected<conformance::ServicePeer, std::string> peer(const std::string& wrong) {
  // The fork that checks SigV4 signatures: a wrong secret must be refused, not just accepted.
  auto v = conformance::peer_variables({"QD_PEER_S3V4_ENDPOINT", "QD_PEER_S3_KEY", "QD_PEER_S3_SECRET"});
  if (!v) return std::unexpected(v.error());
  const auto& endpoint = (*v)[0];
  return conformance::ServicePeer{{"Amazon S3", (*v)[1], (*v)[2], endpoint}, {"Amazon S3", (*v)[1], wrong, endpoint},
                                  "S3 auth failed: ", {(*v)[2], wrong}, nullptr};
}

}  // namespace

const conformance::ServiceDescriptor& conformance_descriptor() {
  static const conformance::ServiceDescriptor d{
      .service = Service::s3,
      .peer = peer,
      .tree = conformance::TreeKind::s3_bucket,
      // S3 answers success for a key that is already gone.
      .deleting_a_gone_item_succeeds = true};
  return d;
}

const conformance::DescriptorRegistration kRegistered{conformance_descriptor};

}  // namespace qd::services::s3::testing
