// The services' conformance descriptors, each kept in its service's folder and registered from there.
#include <stdexcept>
#include <vector>

#include "service_descriptor.h"

namespace qd::conformance {
namespace {

std::vector<const ServiceDescriptor& (*)()>& registered() {
  static std::vector<const ServiceDescriptor& (*)()> all;
  return all;
}

}  // namespace

DescriptorRegistration::DescriptorRegistration(const ServiceDescriptor& (*get)()) { registered().push_back(get); }

const ServiceDescriptor& descriptor(services::Service service) {
  for (const auto get : registered()) {
    if (const ServiceDescriptor& d = get(); d.service == service) return d;
  }
  throw std::logic_error("a service without a conformance descriptor");
}

}  // namespace qd::conformance
