// What the conformance suite needs to know about MEGA: it runs on its own fake, in mega_test.cpp.
#include "service_descriptor.h"

namespace qd::services::mega::testing {

const conformance::ServiceDescriptor& conformance_descriptor() {
  static const conformance::ServiceDescriptor d{
      .service = Service::mega, .no_tree = "MEGA joins on its own fake (tests/fakes/mega), see known-gaps.md"};
  return d;
}

const conformance::DescriptorRegistration kRegistered{conformance_descriptor};

}  // namespace qd::services::mega::testing
