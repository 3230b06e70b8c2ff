#pragma once
// Internal to platform/http: the roots that TLS connections are verified against, parsed once for the
// process. libcurl would parse its CA file again for every pooled handle (its parsed copy lives in the
// handle's own multi handle), and a parse of the system bundle is tens of milliseconds of CPU inside a
// single libcurl call, with the connection already open and the transfer unable to look at its cancel
// flag: on a loaded machine a Stop then waited for the parse, seconds at worst.
#include <curl/curl.h>

#include <string>
#include <utility>

struct x509_store_st;

namespace qd::http::trust {

// libcurl's own default CA file ("/etc/ssl/certs/ca-certificates.crt" on Debian).
std::string default_ca_file();

// The parsed roots of one CA file, held for as long as a transfer may open connections with them.
class Roots {
 public:
  // The roots of `ca_file` (the default file when empty): parsed on first use, and again only when
  // another file is named or the file itself has changed. Call it before the transfer, so that no
  // connection is open while it parses.
  static Roots of(std::string ca_file);

  // Handed out by value only (of()), never moved: each holds one reference of the store.
  Roots(const Roots&) = delete;
  Roots& operator=(const Roots&) = delete;
  ~Roots();

  // Sets `h`'s TLS connections to verify against these roots, with the chain rules libcurl applies to a
  // store of its own. When the file could not be parsed, `h` names the file and libcurl loads it itself,
  // so that the failure reads as it always has.
  void apply(CURL* h) const;

 private:
  Roots(std::string file, x509_store_st* store) : file_(std::move(file)), store_(store) {}

  std::string file_;
  x509_store_st* store_ = nullptr;  // one reference of its own; null when the file could not be parsed
};

}  // namespace qd::http::trust
