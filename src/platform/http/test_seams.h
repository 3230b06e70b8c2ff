#pragma once
// Internal to platform/http: what the test seams add to each request in test builds. Release builds have
// no seams at all.
#ifdef QD_TEST_SEAMS
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qd::http::seams {

struct Settings {
  std::vector<std::string> connect_to;          // libcurl CONNECT_TO entries
  // A file of the system roots plus the test roots, removed once no request holds it; null: system store only.
  // A file rather than a blob, so that libcurl parses it once per handle instead of once per connection.
  std::shared_ptr<const std::string> ca_file;
  bool loopback_only = false;
  // Changes with every change of the seams; pooled connections made under other settings are not reused.
  std::uint64_t generation = 0;
};

// A consistent copy of the settings for one request.
Settings current();
// Counts one connection that the loopback guard refused.
void note_refused();
// Counts the connections a transfer opened.
void note_connections(long count);

}  // namespace qd::http::seams
#endif
