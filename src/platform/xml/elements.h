#pragma once
// Element lookup by local name in the XML replies of the storage services: servers differ in the namespace
// they declare and in its prefix, so "s3:Key", "Key" and "x:Key" are one element. Header only; the caller
// links pugixml.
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

}  // namespace qd::xml
