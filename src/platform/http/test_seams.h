#pragma once
// Internal to platform/http: the one hook through which the test seams reach a request. Release builds have
// no seams at all: there the hook is empty and leaves every request as it is.
#include <curl/curl.h>

#include <string>

#ifdef QD_TEST_SEAMS
#include <cstdint>
#include <memory>
#include <vector>
#endif

namespace qd::http::seams {

#ifdef QD_TEST_SEAMS
struct Settings {
  std::vector<std::string> connect_to;          // libcurl CONNECT_TO entries
  // A file of the system roots plus the test roots, removed once no request holds it; null: system store only.
  // A file of its own for every change, so that the parsed roots (trust::Roots) never outlive a change.
  std::shared_ptr<const std::string> ca_file;
  bool loopback_only = false;
  // Changes with every change of the seams; pooled connections made under other settings are not reused.
  std::uint64_t generation = 0;
};
#endif

// The seams of one request, read once when it is made, so that its pool key and its options agree. Lives
// until its transfer is done.
class RequestSeams {
 public:
  RequestSeams();
  ~RequestSeams();
  RequestSeams(const RequestSeams&) = delete;
  RequestSeams& operator=(const RequestSeams&) = delete;

  // False when the seams cannot be handed to libcurl (no memory for the host map).
  bool ready() const;
  // The pool key of connections to `origin`: connections made under other seams (another host map, other
  // test roots) are not the test's to reuse.
  std::string pool_key(std::string origin) const;
  // Sets the seams' options on `h`, after the request's own.
  void apply(CURL* h);
  // The CA file the request trusts instead of the system's; empty: the system's.
  std::string ca_file() const;
  // Counts the connections the finished transfer on `h` opened.
  void after_transfer(CURL* h) const;
  // Whether the loopback guard refused a connection of the transfer.
  bool refused() const;

#ifdef QD_TEST_SEAMS
 private:
  static curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address);

  Settings settings_;
  curl_slist* connect_to_ = nullptr;
  bool ready_ = true;
  bool refused_ = false;
#endif
};

#ifndef QD_TEST_SEAMS
inline RequestSeams::RequestSeams() = default;
inline RequestSeams::~RequestSeams() = default;
inline bool RequestSeams::ready() const { return true; }
inline std::string RequestSeams::pool_key(std::string origin) const { return origin; }
inline void RequestSeams::apply(CURL*) {}
inline std::string RequestSeams::ca_file() const { return {}; }
inline void RequestSeams::after_transfer(CURL*) const {}
inline bool RequestSeams::refused() const { return false; }
#endif

}  // namespace qd::http::seams
