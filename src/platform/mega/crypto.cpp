#include "platform/mega/crypto.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

namespace qd::mega {
// Outside the anonymous namespace: ContentMac's state, a member of an exported class, holds these.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

namespace {

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct BnCtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// A cipher context keyed once; `encrypt` false gives decryption. Padding is always off.
CipherCtx make_ctx(const EVP_CIPHER* cipher, std::string_view key, std::string_view iv, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return ctx;
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, bytes(key), iv.empty() ? nullptr : bytes(iv), encrypt ? 1 : 0) !=
      1) {
    ctx.reset();
    return ctx;
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  return ctx;
}

// Runs whole blocks through a keyed context; the output has the input's length.
bool run(EVP_CIPHER_CTX* ctx, std::string_view in, std::string& out) {
  out.resize(in.size() + 16);
  int len = 0;
  if (EVP_CipherUpdate(ctx, bytes(out), &len, bytes(in), static_cast<int>(in.size())) != 1) return false;
  out.resize(static_cast<std::size_t>(len));
  return out.size() == in.size();
}

std::optional<std::string> aes_block_mode(const EVP_CIPHER* cipher, std::string_view key, std::string_view iv,
                                          std::string_view data, bool encrypt) {
  if (key.size() != 16 || data.size() % 16 != 0) return std::nullopt;
  auto ctx = make_ctx(cipher, key, iv, encrypt);
  std::string out;
  if (!ctx || !run(ctx.get(), data, out)) return std::nullopt;
  return out;
}

std::string zero_padded(std::string_view data, std::size_t multiple) {
  std::string out(data);
  out.resize((data.size() + multiple - 1) / multiple * multiple, '\0');
  return out;
}

void xor_into(std::string& target, std::string_view source) {
  for (std::size_t i = 0; i < target.size() && i < source.size(); ++i) target[i] = static_cast<char>(target[i] ^ source[i]);
}

// One multi-precision integer as MEGA writes it: a 16-bit big-endian bit count, then the bytes. Numbers
// beyond 8192 bits are refused, so a hostile reply cannot make the RSA step arbitrarily slow.
std::optional<std::string_view> read_mpi(std::string_view& data) {
  if (data.size() < 2) return std::nullopt;
  const std::size_t bits = (static_cast<unsigned char>(data[0]) << 8) | static_cast<unsigned char>(data[1]);
  if (bits > 8192) return std::nullopt;
  const std::size_t length = (bits + 7) / 8;
  if (length == 0 || data.size() - 2 < length) return std::nullopt;
  auto value = data.substr(2, length);
  data.remove_prefix(2 + length);
  return value;
}

Bn to_bn(std::string_view big_endian) {
  return Bn(BN_bin2bn(bytes(big_endian), static_cast<int>(big_endian.size()), nullptr));
}

constexpr std::size_t kSessionIdBytes = 43;
constexpr std::size_t kChunkUnit = 128 * 1024;

}  // namespace

std::string base64url_encode(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = in.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '-' || c == '+') v = 62;
    else if (c == '_' || c == '/') v = 63;
    else return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::optional<std::string> aes_ecb_encrypt(std::string_view key, std::string_view data) {
  return aes_block_mode(EVP_aes_128_ecb(), key, {}, data, true);
}

std::optional<std::string> aes_ecb_decrypt(std::string_view key, std::string_view data) {
  return aes_block_mode(EVP_aes_128_ecb(), key, {}, data, false);
}

std::string v1_password_key(std::string_view password) {
  static constexpr unsigned char kStart[16] = {0x93, 0xC4, 0x67, 0xE3, 0x7D, 0xB0, 0xC7, 0xA4,
                                               0xD1, 0xBE, 0x3F, 0x81, 0x01, 0x52, 0xCB, 0x56};
  std::string key(reinterpret_cast<const char*>(kStart), sizeof kStart);
  const std::string padded = zero_padded(password, 16);
  // One context per 16-byte piece of the password, keyed once: the rounds then only encrypt.
  std::vector<CipherCtx> pieces;
  for (std::size_t i = 0; i < padded.size(); i += 16) {
    pieces.push_back(make_ctx(EVP_aes_128_ecb(), std::string_view(padded).substr(i, 16), {}, true));
  }
  std::string next;
  for (int round = 0; round < 65536; ++round) {
    for (auto& piece : pieces) {
      if (!piece || !run(piece.get(), key, next)) return {};
      key.swap(next);
    }
  }
  return key;
}

std::string v1_login_hash(std::string_view email, std::string_view password_key) {
  std::string lowered(email);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  const std::string padded = zero_padded(lowered, 4);
  std::string hash(16, '\0');
  for (std::size_t i = 0; i < padded.size(); ++i) hash[i % 16] = static_cast<char>(hash[i % 16] ^ padded[i]);
  auto ctx = make_ctx(EVP_aes_128_ecb(), password_key, {}, true);
  if (!ctx || password_key.size() != 16) return {};
  std::string next;
  for (int round = 0; round < 16384; ++round) {
    if (!run(ctx.get(), hash, next)) return {};
    hash.swap(next);
  }
  return base64url_encode(hash.substr(0, 4) + hash.substr(8, 4));
}

V2Keys v2_derive(std::string_view password, std::string_view salt) {
  std::string derived(32, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytes(salt), static_cast<int>(salt.size()),
                        100000, EVP_sha512(), static_cast<int>(derived.size()), bytes(derived)) != 1) {
    return {};
  }
  return {derived.substr(0, 16), base64url_encode(derived.substr(16, 16))};
}

Result<std::string> decrypt_session_id(std::string_view master_key, std::string_view privk, std::string_view csid) {
  auto unreadable = [] { return fail("MEGA log-in reply could not be read (session key)"); };
  const auto privk_raw = base64url_decode(privk);
  const auto csid_raw = base64url_decode(csid);
  if (!privk_raw || !csid_raw) return unreadable();
  const auto privk_plain = aes_ecb_decrypt(master_key, *privk_raw);
  if (!privk_plain) return unreadable();
  std::string_view rest(*privk_plain);
  const auto p = read_mpi(rest);
  const auto q = read_mpi(rest);
  const auto d = read_mpi(rest);
  std::string_view csid_rest(*csid_raw);
  const auto c = read_mpi(csid_rest);
  if (!p || !q || !d || !c) return unreadable();

  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
  Bn bp = to_bn(*p), bq = to_bn(*q), bd = to_bn(*d), bc = to_bn(*c), n(BN_new()), m(BN_new());
  if (!ctx || !bp || !bq || !bd || !bc || !n || !m) return unreadable();
  BN_set_flags(bd.get(), BN_FLG_CONSTTIME);
  if (BN_mul(n.get(), bp.get(), bq.get(), ctx.get()) != 1 || BN_num_bits(n.get()) < 512 ||
      BN_cmp(bc.get(), n.get()) >= 0) {
    return unreadable();
  }
  if (BN_mod_exp(m.get(), bc.get(), bd.get(), n.get(), ctx.get()) != 1) return unreadable();
  std::string plain(static_cast<std::size_t>(BN_num_bytes(m.get())), '\0');
  BN_bn2bin(m.get(), bytes(plain));
  if (plain.size() < kSessionIdBytes) return unreadable();
  return base64url_encode(std::string_view(plain).substr(0, kSessionIdBytes));
}

std::optional<FileKey> split_file_key(std::string_view key32) {
  if (key32.size() != 32) return std::nullopt;
  FileKey key{std::string(key32.substr(0, 16)), std::string(key32.substr(16, 8)), std::string(key32.substr(24, 8))};
  xor_into(key.aes, key32.substr(16, 16));
  return key;
}

std::optional<Attributes> decrypt_attributes(std::string_view at_base64, std::string_view key16) {
  const auto raw = base64url_decode(at_base64);
  if (!raw || raw->empty()) return std::nullopt;
  static constexpr char kZeroIv[16] = {};
  const auto plain = aes_block_mode(EVP_aes_128_cbc(), key16, std::string_view(kZeroIv, 16), *raw, false);
  if (!plain || plain->rfind("MEGA{", 0) != 0) return std::nullopt;
  const std::string_view text = std::string_view(*plain).substr(4, plain->find('\0') == std::string::npos
                                                                       ? std::string::npos
                                                                       : plain->find('\0') - 4);
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  Attributes attributes;
  if (const auto n = json.find("n"); n != json.end() && n->is_string()) attributes.name = n->get<std::string>();
  // The fingerprint: 16 bytes of CRC, then the modification time as a byte count and that many bytes,
  // least significant first.
  if (const auto c = json.find("c"); c != json.end() && c->is_string()) {
    if (const auto fp = base64url_decode(c->get<std::string>()); fp && fp->size() > 17) {
      const std::size_t count = static_cast<unsigned char>((*fp)[16]);
      if (count >= 1 && count <= 8 && fp->size() >= 17 + count) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{static_cast<unsigned char>((*fp)[17 + i])} << (8 * i);
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) attributes.mtime = static_cast<std::int64_t>(value);
      }
    }
  }
  return attributes;
}

bool ctr_apply(std::string_view key16, std::string_view nonce8, std::uint64_t offset, std::string& data) {
  if (key16.size() != 16 || nonce8.size() != 8) return false;
  std::string iv(nonce8);
  const std::uint64_t block = offset / 16;
  for (int i = 7; i >= 0; --i) iv += static_cast<char>((block >> (8 * i)) & 0xFF);
  auto ctx = make_ctx(EVP_aes_128_ctr(), key16, iv, true);
  if (!ctx) return false;
  // Skip into the first block when the offset is not on a block boundary.
  const std::string skip(offset % 16, '\0');
  std::string scratch;
  if (!skip.empty() && !run(ctx.get(), skip, scratch)) return false;
  std::string out;
  if (!run(ctx.get(), data, out)) return false;
  data.swap(out);
  return true;
}

struct ContentMac::State {
  std::string key;
  std::string chunk_iv;
  CipherCtx chunk;
  CipherCtx file;
  std::size_t chunk_index = 0;
  std::size_t chunk_fill = 0;
  std::string last_block;       // last CBC output of the current chunk
  std::string file_mac = std::string(16, '\0');
  std::string scratch;

  std::size_t chunk_size() const { return std::min<std::size_t>(chunk_index + 1, 8) * kChunkUnit; }

  void feed_chunk(std::string_view data) {
    if (data.empty()) return;
    if (!chunk) chunk = make_ctx(EVP_aes_128_cbc(), key, chunk_iv, true);
    if (!chunk) return;
    scratch.resize(data.size() + 16);
    int len = 0;
    EVP_EncryptUpdate(chunk.get(), bytes(scratch), &len, bytes(data), static_cast<int>(data.size()));
    if (len >= 16) last_block.assign(scratch, static_cast<std::size_t>(len) - 16, 16);
    chunk_fill += data.size();
  }

  void close_chunk() {
    if (chunk_fill % 16 != 0) feed_chunk(std::string(16 - chunk_fill % 16, '\0'));
    if (file && last_block.size() == 16) {
      std::string out;
      if (run(file.get(), last_block, out)) file_mac = out;
    }
    chunk.reset();
    last_block.clear();
    chunk_fill = 0;
    ++chunk_index;
  }
};

ContentMac::ContentMac(std::string_view key16, std::string_view nonce8) : state_(std::make_unique<State>()) {
  state_->key = std::string(key16);
  state_->chunk_iv = std::string(nonce8) + std::string(nonce8);
  static constexpr char kZeroIv[16] = {};
  state_->file = make_ctx(EVP_aes_128_cbc(), key16, std::string_view(kZeroIv, 16), true);
}

ContentMac::~ContentMac() = default;

void ContentMac::update(std::string_view plain) {
  while (!plain.empty()) {
    const std::size_t take = std::min(plain.size(), state_->chunk_size() - state_->chunk_fill);
    state_->feed_chunk(plain.substr(0, take));
    plain.remove_prefix(take);
    if (state_->chunk_fill == state_->chunk_size()) state_->close_chunk();
  }
}

std::string ContentMac::finish() {
  if (state_->chunk_fill > 0) state_->close_chunk();
  const std::string& f = state_->file_mac;
  std::string meta(8, '\0');
  for (int i = 0; i < 4; ++i) {
    meta[static_cast<std::size_t>(i)] = static_cast<char>(f[static_cast<std::size_t>(i)] ^ f[static_cast<std::size_t>(i) + 4]);
    meta[static_cast<std::size_t>(i) + 4] =
        static_cast<char>(f[static_cast<std::size_t>(i) + 8] ^ f[static_cast<std::size_t>(i) + 12]);
  }
  return meta;
}

std::string content_meta_mac(std::string_view key16, std::string_view nonce8, std::string_view plain) {
  ContentMac mac(key16, nonce8);
  mac.update(plain);
  return mac.finish();
}

}  // namespace qd::mega
