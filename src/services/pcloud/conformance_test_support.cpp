// What the conformance suite needs to know about pCloud: its files on the HTTPS fake, in an EU account
// whose token names its region.
#include "service_descriptor.h"

namespace qd::services::pcloud::testing {

const conformance::ServiceDescriptor& conformance_descriptor() {
  static const conformance::ServiceDescriptor d{
      .service = Service::pcloud,
      .tree = conformance::TreeKind::oauth_fake,
      .fake = {.name = "pcloud",
               .account_email = "cloud.user@example.com",
               .region = "eu",
               .token_prefix = "EU:::",
               .pages = false,
               .deletes = [](std::string_view, std::string_view path) { return path == "/deletefile"; },
               .listing_not_scripted = "pCloud's listing is tried once, on each regional host, and not retried"},
      .refused_id = "12a"};
  return d;
}

const conformance::DescriptorRegistration kRegistered{conformance_descriptor};

}  // namespace qd::services::pcloud::testing
