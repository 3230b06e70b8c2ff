// What the conformance suite needs to know about Google Drive: its files on the HTTPS fake.
#include "service_descriptor.h"

namespace qd::services::google_drive::testing {

const conformance::ServiceDescriptor& conformance_descriptor() {
  static const conformance::ServiceDescriptor d{
      .service = Service::google_drive,
      .tree = conformance::TreeKind::oauth_fake,
      .fake = {.name = "google",
               .account_email = "drive.user@example.com",
               // A deletion moves the file to the trash.
               .deletes = [](std::string_view method,
                             std::string_view path) { return method == "PATCH" && path.starts_with("/drive/v3/files/"); },
               .listing_target =
                   [](std::string_view) { return std::pair<std::string, std::string>{"www.googleapis.com", "/drive/v3/files"}; },
               .rate_limited = true},
      .refused_id = "../about",
      // Trashing a file already in the trash succeeds, as the service answers.
      .deleting_a_gone_item_succeeds = true};
  return d;
}

const conformance::DescriptorRegistration kRegistered{conformance_descriptor};

}  // namespace qd::services::google_drive::testing
