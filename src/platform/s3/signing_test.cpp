// The SigV4 signature that libcurl computes through the HTTP layer, checked against AWS's published examples
// (GET Object with a range and GET Bucket with a query, access key AKIAIOSFODNN7EXAMPLE, 24 May 2013). The
// requests go to the examples' host name, connected to a loopback listener that records what arrives.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>

#include "platform/http/http.h"
#include "platform/s3/client.h"
#include "test_support.h"

namespace qd::s3 {
namespace {

constexpr const char* kExampleKeyId = "AKIAIOSFODNN7EXAMPLE";
constexpr const char* kExampleSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(S3Signing, MatchesAwsPublishedExamples) {
#ifndef QD_TEST_SEAMS
  GTEST_SKIP() << "needs a test build (-DQD_TEST_SEAMS=ON) to reach the example host on loopback";
#else
  std::mutex mutex;
  std::string target, authorization;
  test_support::LocalServer recorder;
  recorder.server().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    target = request.target;
    authorization = request.get_header_value("Authorization");
    response.set_content("ok", "text/plain");
  });
  recorder.start();
  http::testing::reset();
  http::testing::set_loopback_only(true);
  http::testing::add_connect_to("examplebucket.s3.amazonaws.com:80:127.0.0.1:" +
                                std::to_string(recorder.port()));

  struct Case {
    std::string url;
    http::Headers headers;
    std::string target;
    std::string authorization;
  };
  const Endpoint example{"http://s3.amazonaws.com", false, "us-east-1"};
  const Case cases[] = {
      {request_url(example, "examplebucket", "test.txt", ""),
       {{"Range", "bytes=0-9"}},
       "/test.txt",
       "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
       "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
       "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      // The query arrives unsorted; the canonical form puts it in the order AWS signs.
      {request_url(example, "examplebucket", "", canonical_query({{"prefix", "J"}, {"max-keys", "2"}})),
       {},
       "/?max-keys=2&prefix=J",
       "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
       "SignedHeaders=host;x-amz-content-sha256;x-amz-date, "
       "Signature=34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const auto& c : cases) {
    http::Request request;
    request.url = c.url;
    request.headers = c.headers;
    request.headers.emplace_back("x-amz-content-sha256", kEmptySha256);
    // libcurl signs with a date the request already carries; the product leaves the date to libcurl.
    request.headers.emplace_back("x-amz-date", "20130524T000000Z");
    request.aws_sigv4 = http::AwsSigV4{"us-east-1", "s3", kExampleKeyId, kExampleSecret};
    auto response = http::perform(request);
    ASSERT_TRUE(response) << response.error().text;
    std::lock_guard lock(mutex);
    EXPECT_EQ(target, c.target);
    EXPECT_EQ(authorization, c.authorization);
  }
  http::testing::reset();
#endif
}

}  // namespace
}  // namespace qd::s3
