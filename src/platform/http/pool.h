#pragma once
// Internal to platform/http: the libcurl easy handles that requests borrow. An idle handle keeps its open
// connections and its TLS sessions, so the next request to the same origin skips the TCP and TLS set-up;
// every handle shares one DNS cache, and every TLS connection the process's one parsed CA store.
//
// Connections themselves stay with their handle: libcurl 7.88 cannot share its connection cache between
// threads safely (a shared cache is walked while other threads use its connections), so the pool hands whole
// handles from thread to thread instead, one thread at a time. A handle's connections live in the multi
// handle it is always driven by (the one curl_easy_perform would make for it), so that the caller can wake
// more often than libcurl's own once-a-second wait and a cancel ends the transfer promptly.
#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qd::http::pool {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

// One easy handle and the multi handle that runs its transfers and keeps its connections. The multi goes
// first, closing the connections, then the easy handle.
struct EasyHandle {
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<CURLM, MultiDeleter> multi;

  explicit operator bool() const { return easy && multi; }
  CURL* get() const { return easy.get(); }
};

// Idle handles kept at most; past it the one idle the longest is closed.
inline constexpr std::size_t kMaxIdle = 32;

// A handle for a request under `key` (its origin): the one that most recently served that key when one is
// idle, else a new one attached to the shared caches. Empty when libcurl cannot make one. Its options are
// libcurl's defaults; the easy handle is not added to its multi handle.
EasyHandle take(std::string_view key);

// Returns a handle whose transfer ended well. A handle whose transfer failed is dropped instead, never handed
// back, so that none of its connections is used again.
void give_back(std::string key, EasyHandle handle);

// The pool's key of a request address: scheme and host (with port), lower-cased; user name, password, path,
// query and fragment left out.
std::string origin_of(std::string_view url);

// Closes every idle handle with its connections (a test's servers then see their clients leave).
void clear();

// Idle handles held now (for tests).
std::size_t idle_count();

}  // namespace qd::http::pool
