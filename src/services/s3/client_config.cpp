#include "services/s3/client_config.h"

namespace qd::services::s3 {

qd::s3::ClientConfig client_config(std::string_view access_key_id, std::string_view secret_key,
                                   std::string_view region_arg) {
  qd::s3::ClientConfig config{
      std::string(access_key_id), std::string(secret_key), std::string(region_arg), {}};
  if (region_arg.starts_with("http") || region_arg.find('.') != std::string_view::npos) {
    config.region = "us-east-1";
    config.endpoint = std::string(region_arg);
  }
  return config;
}

}  // namespace qd::services::s3
