#pragma once
// MEGA's content fingerprint for the deep scan: the SHA-256 of the first 1 MiB of the decrypted content.
// MEGA counts every downloaded byte against the account's transfer quota, so only those bytes are fetched.
#include <cstdint>
#include <string>

#include "platform/mega/client.h"
#include "platform/runtime/error.h"

namespace qd::services::mega {

// The fingerprint covers this many leading bytes.
inline constexpr std::uint64_t kHashLimit = 1'048'576;

// The SHA-256 (64 lower-case hex digits) of the first kHashLimit bytes of a file's content. A file of at
// most kHashLimit bytes is downloaded whole and verified against its MAC; of a larger one only the first
// kHashLimit bytes are read (the MAC covers the whole content, so that read rests on TLS alone). Any
// failure gives the error: a shorter prefix must not stand for the file.
Result<std::string> partial_content_hash(qd::mega::Client& client, const qd::mega::Node& file);

}  // namespace qd::services::mega
