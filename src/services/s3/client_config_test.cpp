#include "services/s3/client_config.h"

#include <gtest/gtest.h>

namespace qd::services::s3 {
namespace {

TEST(S3ClientConfig, RegionArgumentIsARegionOrAnEndpoint) {
  struct Case {
    std::string region_arg;
    std::string region;
    std::optional<std::string> endpoint;
  };
  const Case cases[] = {
      {"eu-west-1", "eu-west-1", std::nullopt},
      {"us-east-1", "us-east-1", std::nullopt},
      {"", "", std::nullopt},  // passed on as the empty region; the first call fails
      {"http://127.0.0.1:4568", "us-east-1", "http://127.0.0.1:4568"},
      {"https://s3.us-west-004.backblazeb2.com", "us-east-1", "https://s3.us-west-004.backblazeb2.com"},
      {"nyc3.digitaloceanspaces.com", "us-east-1",
       "nyc3.digitaloceanspaces.com"},         // the client adds https://
      {"httpbin", "us-east-1", "httpbin"},     // begins with "http"
      {"HTTP://X", "HTTP://X", std::nullopt},  // the test is case-sensitive
  };
  for (const auto& c : cases) {
    auto config = client_config("AKID", "secret", c.region_arg);
    EXPECT_EQ(config.region, c.region) << c.region_arg;
    EXPECT_EQ(config.endpoint, c.endpoint) << c.region_arg;
    EXPECT_EQ(config.access_key_id, "AKID");
    EXPECT_EQ(config.secret_access_key, "secret");
  }
}

}  // namespace
}  // namespace qd::services::s3
