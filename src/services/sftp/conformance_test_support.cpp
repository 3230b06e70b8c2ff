// What the conformance suite needs to know about SFTP: its peer.
#include "service_descriptor.h"

namespace qd::services::sftp::testing {

const conformance::ServiceDescriptor& conformance_descriptor() {
  static const conformance::ServiceDescriptor d{
      .service = Service::sftp,
      .peer = [](const std::string& wrong) { return conformance::file_server_peer(true, wrong); },
      .tree = conformance::TreeKind::sftp};
  return d;
}

const conformance::DescriptorRegistration kRegistered{conformance_descriptor};

}  // namespace qd::services::sftp::testing
