#include "platform/digest/sha256.h"

#include <openssl/evp.h>

namespace qd::digest {

void Sha256::Free::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Sha256::Sha256()
    : ctx_(EVP_MD_CTX_new()), ready_(ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1) {}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (ready_) ready_ = EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) == 1;
}

Result<std::string> Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!ready_ || EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1) return fail("SHA-256 is not available");
  ready_ = false;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

Result<std::string> sha256_hex(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.hex();
}

}  // namespace qd::digest
