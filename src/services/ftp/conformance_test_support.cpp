// What the conformance suite needs to know about FTP: its peer.
#include "service_descriptor.h"

namespace qd::services::ftp::testing {

const conformance::ServiceDescriptor& conformance_descriptor() {
  static const conformance::ServiceDescriptor d{
      .service = Service::ftp,
      .peer = [](const std::string& wrong) { return conformance::file_server_peer(false, wrong); },
      .tree = conformance::TreeKind::ftp};
  return d;
}

const conformance::DescriptorRegistration kRegistered{conformance_descriptor};

}  // namespace qd::services::ftp::testing
