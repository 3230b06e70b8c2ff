// The list of the services' conformance descriptors, each kept in its service's folder.
#include <array>
#include <stdexcept>

#include "service_descriptor.h"

#define QD_CONFORMANCE_SERVICE(name)                              \
  namespace qd::services::name::testing {                         \
  const conformance::ServiceDescriptor& conformance_descriptor(); \
  }
QD_CONFORMANCE_SERVICE(google_drive)
QD_CONFORMANCE_SERVICE(onedrive)
QD_CONFORMANCE_SERVICE(dropbox)
QD_CONFORMANCE_SERVICE(box)
QD_CONFORMANCE_SERVICE(pcloud)
QD_CONFORMANCE_SERVICE(nextcloud)
QD_CONFORMANCE_SERVICE(s3)
QD_CONFORMANCE_SERVICE(gcs)
QD_CONFORMANCE_SERVICE(azure_blob)
QD_CONFORMANCE_SERVICE(mega)
QD_CONFORMANCE_SERVICE(ftp)
QD_CONFORMANCE_SERVICE(sftp)
#undef QD_CONFORMANCE_SERVICE

namespace qd::conformance {

const ServiceDescriptor& descriptor(services::Service service) {
  namespace s = services;
  static const std::array<const ServiceDescriptor*, 12> all{
      &s::google_drive::testing::conformance_descriptor(), &s::onedrive::testing::conformance_descriptor(),
      &s::dropbox::testing::conformance_descriptor(),      &s::box::testing::conformance_descriptor(),
      &s::pcloud::testing::conformance_descriptor(),       &s::nextcloud::testing::conformance_descriptor(),
      &s::s3::testing::conformance_descriptor(),           &s::gcs::testing::conformance_descriptor(),
      &s::azure_blob::testing::conformance_descriptor(),   &s::mega::testing::conformance_descriptor(),
      &s::ftp::testing::conformance_descriptor(),          &s::sftp::testing::conformance_descriptor()};
  for (const auto* d : all) {
    if (d->service == service) return *d;
  }
  throw std::logic_error("a service without a conformance descriptor");
}

}  // namespace qd::conformance
