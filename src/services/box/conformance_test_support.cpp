// What the conformance suite needs to know about Box: its account on the HTTPS fake; no peer and no file
// tree yet.
#include "service_descriptor.h"

namespace qd::services::box::testing {

const conformance::ServiceDescriptor& conformance_descriptor() {
  static const conformance::ServiceDescriptor d{
      .service = Service::box, .fake = {.name = "box", .account_email = "box.user@example.com"}};
  return d;
}

const conformance::DescriptorRegistration kRegistered{conformance_descriptor};

}  // namespace qd::services::box::testing
