#pragma once
// Element lookup by local name in the XML replies of the storage services: servers differ in the namespace
// they declare and in its prefix, so "s3:Key", "Key" and "x:Key" are one element. Where a reply mixes
// namespaces (WebDAV's "DAV:" beside a server's own), the namespace is looked up too, never the prefix.
// Header only; the caller links pugixml.
#include <string_view>

#include <pugixml.hpp>

namespace qd::xml {

// The element's name after its prefix, if any.
inline std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first child element of that local name, else a null node.
inline pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
  for (auto node : parent.children()) {
    if (node.type() == pugi::node_element && local_name(node) == name) return node;
  }
  return {};
}

// The namespace bound to the element's prefix (the default namespace when it has none), by the nearest
// xmlns attribute from the element outward; "" when nothing binds it.
inline std::string_view namespace_of(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  const std::string_view prefix =
      colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  for (pugi::xml_node scope = node; scope; scope = scope.parent()) {
    for (const pugi::xml_attribute attribute : scope.attributes()) {
      std::string_view binding = attribute.name();
      if (!binding.starts_with("xmlns")) continue;
      binding.remove_prefix(5);
      if (colon == std::string_view::npos ? binding.empty()
                                          : binding.starts_with(':') && binding.substr(1) == prefix)
        return attribute.value();
    }
  }
  return {};
}

// Whether the node is an element of namespace `ns` with local name `name`, whatever its prefix.
inline bool is_element(const pugi::xml_node& node, std::string_view ns, std::string_view name) {
  return node.type() == pugi::node_element && local_name(node) == name && namespace_of(node) == ns;
}

// The first child element of namespace `ns` and local name `name`, else a null node.
inline pugi::xml_node child(const pugi::xml_node& parent, std::string_view ns, std::string_view name) {
  for (auto node : parent.children()) {
    if (is_element(node, ns, name)) return node;
  }
  return {};
}

}  // namespace qd::xml
