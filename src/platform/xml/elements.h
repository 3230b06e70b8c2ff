#pragma once
// Element lookup by local name in the XML replies of the storage services: servers differ in the namespace
// they declare and in its prefix, so "s3:Key", "Key" and "x:Key" are one element. Where a reply mixes
// namespaces (WebDAV's "DAV:" beside a server's own), the namespace is looked up too, never the prefix, by
// a NamespaceScope carried down the walk. Header only; the caller links pugixml.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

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

// The namespace bindings in force on one element: its own xmlns attributes, read once, and the scope of its
// parent. A walk carries one per element it enters, so a look-up reads no attribute again, however many an
// ancestor holds.
class NamespaceScope {
 public:
  // `outer` is the scope of the element's parent (nullptr for the document element); it must outlive this.
  NamespaceScope(const pugi::xml_node& element, const NamespaceScope* outer)
      : element_(element), outer_(outer) {
    for (const pugi::xml_attribute attribute : element.attributes()) {
      std::string_view binding = attribute.name();
      if (!binding.starts_with("xmlns")) continue;
      binding.remove_prefix(5);
      if (binding.empty()) {
        if (!default_) default_ = attribute.value();  // the first on one element wins, as for a prefix
      } else if (binding.starts_with(':')) {
        prefixes_.push_back({binding.substr(1), attribute.value(), prefixes_.size()});
      }
    }
    // Sorted rather than hashed: the server picks these names, and could pick many that share a hash. The
    // order breaks ties, so the first binding of a prefix on one element comes ahead of a later one.
    std::sort(prefixes_.begin(), prefixes_.end(), [](const Binding& a, const Binding& b) {
      return a.prefix != b.prefix ? a.prefix < b.prefix : a.order < b.order;
    });
  }

  const pugi::xml_node& element() const { return element_; }

  // The namespace bound to the element's prefix (the default namespace when it has none) by the nearest
  // binding from the element outward; "" when nothing binds it ("xmlns=''" un-declares the default).
  std::string_view element_namespace() const {
    const std::string_view name = element_.name();
    const std::size_t colon = name.find(':');
    for (const NamespaceScope* scope = this; scope; scope = scope->outer_) {
      const auto bound =
          colon == std::string_view::npos ? scope->default_ : scope->bound(name.substr(0, colon));
      if (bound) return *bound;
    }
    return {};
  }

 private:
  struct Binding {
    std::string_view prefix;
    std::string_view ns;
    std::size_t order;  // among the element's own bindings
  };

  std::optional<std::string_view> bound(std::string_view prefix) const {
    const auto it = std::ranges::lower_bound(prefixes_, prefix, {}, &Binding::prefix);
    if (it == prefixes_.end() || it->prefix != prefix) return std::nullopt;
    return it->ns;
  }

  pugi::xml_node element_;
  const NamespaceScope* outer_;
  std::optional<std::string_view> default_;
  std::vector<Binding> prefixes_;
};

}  // namespace qd::xml
