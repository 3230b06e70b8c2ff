#pragma once
// SHA-256 in the form the deep scan compares fingerprints: lower-case hex. Bytes can be fed as they
// arrive, so a download is hashed without being held.
#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/error.h"

struct evp_md_ctx_st;

namespace qd::digest {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of every byte fed so far; the hasher is spent afterwards. Fails only with an OpenSSL that
  // has no SHA-256.
  Result<std::string> hex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
  bool ready_ = false;
};

Result<std::string> sha256_hex(std::string_view bytes);

}  // namespace qd::digest
