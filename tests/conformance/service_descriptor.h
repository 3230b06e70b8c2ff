#pragma once
// What the conformance suite needs to know about one service: its peer, the kind of fresh tree it can be
// given, and where it differs from the rest. Each service keeps its own in its folder
// (conformance_test_support.cpp); tests/conformance/service_descriptors.cpp gathers them.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service_peers.h"
#include "services/capabilities.h"

namespace qd::conformance {

// Where the suite makes a fresh tree of files for a service.
enum class TreeKind {
  none,             // no tree in this suite (see ServiceDescriptor::no_tree)
  oauth_fake,       // the file store of the HTTPS fake of the OAuth services
  dav,              // the apache DAV peer
  ftp,              // the FTP peer
  sftp,             // the SFTP peer
  s3_bucket,        // a fresh bucket on s3rver
  azure_container,  // a fresh container on azurite
};

// The service's account and file store on the HTTPS fake of the OAuth services.
struct FakeStore {
  std::string_view name;          // the fake's name of the service ("google")
  std::string_view account_email{};  // the fake account's address, as its figures show it (oauth_test.cpp)
  std::string_view region = "us";  // the region the account's tokens are issued for
  std::string_view token_prefix{};  // put before the access token as the product stores it
  bool pages = true;              // whether its listings come in pages the suite can cap
  // Whether a request the fake saw deletes an item, or lists a folder.
  bool (*deletes)(std::string_view method, std::string_view path) = nullptr;
  bool (*lists)(std::string_view path) = nullptr;
  // The host and path of the first listing request for a folder, where the fake's scripted replies can
  // answer the scan listing; nullptr with `listing_not_scripted` saying why not.
  std::pair<std::string, std::string> (*listing_target)(std::string_view folder_id) = nullptr;
  std::string_view listing_not_scripted{};
  // Whether the service documents a rate-limit reply the fake gives (on listings and deletions).
  bool rate_limited = false;
};

struct ServiceDescriptor {
  services::Service service;
  // The peer of a connection check, given a wrong secret to refuse; nullptr when the suite has none.
  std::expected<ServicePeer, std::string> (*peer)(const std::string& wrong) = nullptr;
  TreeKind tree = TreeKind::none;
  FakeStore fake{};                 // for TreeKind::oauth_fake, and a browser sign-in's figures and tokens
  std::string_view no_tree{};       // for TreeKind::none: why; empty for the suite's general reason
  std::string_view refused_id{};    // an id its deletion refuses before any request; empty: a path that escapes
  bool deleting_a_gone_item_succeeds = false;  // as the service answers
};

// The descriptor of `service` (every service of the capability table has one).
const ServiceDescriptor& descriptor(services::Service service);

// Each service folder's conformance_test_support.cpp registers its descriptor with one of these, so a new
// service's folder is all the suite needs.
struct DescriptorRegistration {
  explicit DescriptorRegistration(const ServiceDescriptor& (*get)());
};

// Every variable named, or the reason naming the first missing one.
std::expected<std::vector<std::string>, std::string> peer_variables(std::initializer_list<const char*> names);

// The FTP or SFTP peer as the QD_PEER_FTP_* or QD_PEER_SFTP_* variables give it.
std::expected<ServicePeer, std::string> file_server_peer(bool sftp, const std::string& wrong);

}  // namespace qd::conformance
