// What the conformance suite needs to know about OneDrive: its files on the HTTPS fake.
#include "service_descriptor.h"

#include "platform/http/http.h"

namespace qd::services::onedrive::testing {

const conformance::ServiceDescriptor& conformance_descriptor() {
  static const conformance::ServiceDescriptor d{
      .service = Service::onedrive,
      .tree = conformance::TreeKind::oauth_fake,
      .fake = {.name = "onedrive",
               .account_email = "one.user@example.com",
               .deletes = [](std::string_view method, std::string_view) { return method == "DELETE"; },
               .listing_target =
                   [](std::string_view folder_id) {
                     return std::pair<std::string, std::string>{
                         "graph.microsoft.com", "/v1.0/me/drive/items/" + http::url_encode(folder_id) + "/children"};
                   },
               .rate_limited = true},
      .refused_id = ".."};
  return d;
}

const conformance::DescriptorRegistration kRegistered{conformance_descriptor};

}  // namespace qd::services::onedrive::testing
