// Token endpoint replies (sign-in and refresh): the tokens read from them and the reply's description
// for error texts.
// Promises: the access token is the reply's text; the expiry is never before now (the lifetime cannot
// wrap the clock around); the description of a reply names its keys and never carries a value.
#include <nlohmann/json.hpp>

#include "requests/replies.h"
#include "auth/token_reply.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto reply = qd::requests::parse_reply(qd::fuzz::as_text(data, size));
  if (reply.is_discarded()) return 0;
  constexpr std::uint64_t kNow = 1'700'000'000;
  for (const std::uint64_t lifetime : {qd::auth::kDefaultLifetime, qd::auth::kRedirectDefaultLifetime}) {
    if (auto tokens = qd::auth::read_token_reply(reply, lifetime, kNow)) {
      QD_FUZZ_CHECK(tokens->access_token == reply.at("access_token").get<std::string>());
      QD_FUZZ_CHECK(tokens->expires_at >= kNow);
    }
  }
  const std::string described = qd::auth::reply_keys_text(reply);
  if (reply.is_object()) {
    // Built from the key names alone, so no value (a token) can reach an error text.
    std::string keys;
    for (const auto& item : reply.items()) keys += (keys.empty() ? "" : ", ") + item.key();
    QD_FUZZ_CHECK(described == "keys [" + keys + "]");
  } else {
    QD_FUZZ_CHECK(described.starts_with("a JSON ") && described.find('"') == std::string::npos);
  }
  return 0;
}
