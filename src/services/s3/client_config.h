#pragma once
// How an S3-compatible account's region argument becomes the S3 client's settings. Shared by the connection
// check, the scan listing and the deletion, which read the same packed credential.
#include <string>
#include <string_view>

#include "platform/s3/client.h"

namespace qd::services::s3 {

// The parts of an S3-compatible account's packed credential (key id, secret, region text), read by the
// caller.
struct S3Account {
  std::string access_key_id;
  std::string secret_key;
  std::string region_arg;
};

// The region argument is an endpoint address when it begins with "http" or contains a "."; the client then
// signs for "us-east-1" and uses that address unchanged (one without a scheme is reached over https).
// Otherwise it is the region (even when empty) and the store's standard endpoint for it is used.
qd::s3::ClientConfig client_config(std::string_view access_key_id, std::string_view secret_key,
                                   std::string_view region_arg);
inline qd::s3::ClientConfig client_config(const S3Account& account) {
  return client_config(account.access_key_id, account.secret_key, account.region_arg);
}

}  // namespace qd::services::s3
