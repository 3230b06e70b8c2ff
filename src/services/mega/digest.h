#pragma once
// MEGA's content fingerprint for the deep scan: the files come encrypted, so no ranged read of the plain
// bytes exists; the fingerprint is the SHA-256 of the first 1 MiB of the decrypted download.
#include <cstdint>
#include <string>

#include "platform/mega/client.h"
#include "platform/runtime/error.h"

namespace qd::services::mega {

// The fingerprint covers this many leading bytes.
inline constexpr std::uint64_t kHashLimit = 1'048'576;

// The SHA-256 (64 lower-case hex digits) of the first kHashLimit bytes of a file's content, taking bytes as
// the download delivers them and dropping those past the limit without keeping them. The digest counts
// only when the limit was reached or the whole file was downloaded and verified; otherwise the error.
Result<std::string> partial_content_hash(qd::mega::Client& client, const qd::mega::Node& file);

}  // namespace qd::services::mega
