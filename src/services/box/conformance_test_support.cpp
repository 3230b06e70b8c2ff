// What the conformance suite needs to know about Box: no peer and no file tree yet.
#include "service_descriptor.h"

namespace qd::services::box::testing {

const conformance::ServiceDescriptor& conformance_descriptor() {
  static const conformance::ServiceDescriptor d{.service = Service::box};
  return d;
}

const conformance::DescriptorRegistration kRegistered{conformance_descriptor};

}  // namespace qd::services::box::testing
