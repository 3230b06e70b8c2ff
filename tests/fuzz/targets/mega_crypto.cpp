// MEGA's readers of server data: base64url fields, node attributes ("MEGA{...}" JSON under AES-CBC), file
// keys and the log-in's session id. Input: a selector byte, then the field text.
// Promises: base64url text that decodes encodes back to text that decodes to the same bytes; attributes
// built from any plain text decrypt to exactly what that text says (a name only from a "MEGA{" JSON
// object, the name its "n" text); a file key splits only from 32 bytes; a session id is the base64url
// of 43 bytes.
#include <nlohmann/json.hpp>

#include <string>

#include "fuzz_check.h"
#include "platform/mega/crypto.h"

namespace {

namespace mega = qd::mega;

constexpr std::string_view kKey = "0123456789abcdef";

// AES-128-CBC with a zero IV and no padding, as MEGA encrypts attributes, from the ECB primitive.
std::string cbc_encrypt(std::string plain) {
  plain.resize((plain.size() + 15) / 16 * 16, '\0');
  std::string out, previous(16, '\0');
  for (std::size_t at = 0; at < plain.size(); at += 16) {
    std::string block = plain.substr(at, 16);
    for (std::size_t i = 0; i < 16; ++i) block[i] = static_cast<char>(block[i] ^ previous[i]);
    auto sealed = mega::aes_ecb_encrypt(kKey, block);
    QD_FUZZ_CHECK(sealed && sealed->size() == 16);
    previous = *sealed;
    out += previous;
  }
  return out;
}

void check_attributes(std::string_view plain_tail) {
  const std::string plain = "MEGA" + std::string(plain_tail);
  auto got = mega::decrypt_attributes(mega::base64url_encode(cbc_encrypt(plain)), kKey);
  const std::string padded = plain + std::string((16 - plain.size() % 16) % 16, '\0');
  const std::string_view text = std::string_view(padded).substr(4, padded.find('\0') - 4);
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!plain_tail.starts_with('{') || !json.is_object()) {
    QD_FUZZ_CHECK(!got);
    return;
  }
  QD_FUZZ_CHECK(got.has_value());
  const auto n = json.find("n");
  QD_FUZZ_CHECK(got->name == (n != json.end() && n->is_string() ? n->get<std::string>() : std::string()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return -1;
  const auto text = qd::fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      if (auto bytes = mega::base64url_decode(text)) {
        const auto again = mega::base64url_decode(mega::base64url_encode(*bytes));
        QD_FUZZ_CHECK(again && *again == *bytes);
      }
      (void)mega::decrypt_attributes(text, kKey);
      break;
    }
    case 1:
      check_attributes(text);
      break;
    case 2: {
      auto key = mega::split_file_key(text);
      QD_FUZZ_CHECK(key.has_value() == (text.size() == 32));
      if (key) QD_FUZZ_CHECK(key->aes.size() == 16 && key->nonce.size() == 8 && key->meta_mac.size() == 8);
      break;
    }
    default: {
      // privk NUL csid; RSA on numbers this size stays well under the time-out.
      auto [privk, csid] = qd::fuzz::split_at_nul(text);
      auto session = mega::decrypt_session_id(kKey, privk, csid);
      if (session) {
        QD_FUZZ_CHECK(session->size() == 58);
        const auto raw = mega::base64url_decode(*session);
        QD_FUZZ_CHECK(raw && raw->size() == 43);
      }
      break;
    }
  }
  return 0;
}
