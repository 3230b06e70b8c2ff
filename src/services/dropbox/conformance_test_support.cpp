// What the conformance suite needs to know about Dropbox: its files on the HTTPS fake.
#include "service_descriptor.h"

namespace qd::services::dropbox::testing {

const conformance::ServiceDescriptor& conformance_descriptor() {
  static const conformance::ServiceDescriptor d{
      .service = Service::dropbox,
      .tree = conformance::TreeKind::oauth_fake,
      .fake = {.name = "dropbox",
               .account_email = "drop.user@example.com",
               .deletes = [](std::string_view, std::string_view path) { return path == "/2/files/delete_v2"; },
               .listing_target =
                   [](std::string_view) {
                     return std::pair<std::string, std::string>{"api.dropboxapi.com", "/2/files/list_folder"};
                   },
               .rate_limited = true},
      .refused_id = "/dups/\xff\xfe.txt"};
  return d;
}

const conformance::DescriptorRegistration kRegistered{conformance_descriptor};

}  // namespace qd::services::dropbox::testing
