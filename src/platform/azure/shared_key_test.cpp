#include "platform/azure/shared_key.h"

#include <gtest/gtest.h>

#include <clocale>

namespace qd::azure {
namespace {

// The emulator's well-known development account key (public, test-only).
constexpr const char* kDevKey =
    "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";

TEST(AzureSharedKey, StringToSignCoversSlotsHeadersAndResource) {
  struct Case {
    std::string method;
    std::string path;
    Query query;
    http::Headers headers;
    std::size_t length;
    std::string expected;
  };
  const Case cases[] = {
      // Container listing on a path-style emulator address: the account twice.
      {"GET",
       "/devstoreaccount1/",
       {{"comp", "list"}},
       {{"x-ms-version", "2021-08-06"}, {"x-ms-date", "Tue, 05 Mar 2024 09:05:03 GMT"}},
       0,
       "GET\n\n\n\n\n\n\n\n\n\n\n\nx-ms-date:Tue, 05 Mar 2024 09:05:03 GMT\nx-ms-version:2021-08-06\n"
       "/devstoreaccount1/devstoreaccount1/\ncomp:list"},
      // Query names in lower case and sorted, values as they are (not encoded), repeated values joined.
      {"GET",
       "/cont1",
       {{"restype", "container"},
        {"comp", "list"},
        {"Marker", "a b+c/="},
        {"include", "z"},
        {"include", "m"}},
       {{"X-MS-Date", "d"}, {"x-ms-version", " v "}},
       0,
       "GET\n\n\n\n\n\n\n\n\n\n\n\nx-ms-date:d\nx-ms-version:v\n/devstoreaccount1/cont1\n"
       "comp:list\ninclude:m,z\nmarker:a b+c/=\nrestype:container"},
      // The standard slots take the headers actually sent; Content-Length comes from the body.
      {"PUT",
       "/cont1/sp%20ace/%C3%A9t%C3%A9%2Bx.txt",
       {},
       {{"Content-Type", "application/octet-stream"},
        {"Range", "bytes=6-10"},
        {"x-ms-blob-type", "BlockBlob"},
        {"x-ms-date", "d"},
        {"x-ms-version", "v"},
        {"Accept", "*/*"}},
       21,
       "PUT\n\n\n21\n\napplication/"
       "octet-stream\n\n\n\n\n\nbytes=6-10\nx-ms-blob-type:BlockBlob\nx-ms-date:d\n"
       "x-ms-version:v\n/devstoreaccount1/cont1/sp%20ace/%C3%A9t%C3%A9%2Bx.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(string_to_sign({c.method, "devstoreaccount1", c.path, c.query, c.headers, c.length}),
              c.expected);
  }
}

TEST(AzureSharedKey, SignsWithTheDecodedKey) {
  const std::string text =
      "GET\n\n\n\n\n\n\n\n\n\n\n\nx-ms-date:Tue, 05 Mar 2024 09:05:03 GMT\nx-ms-version:2021-08-06\n"
      "/devstoreaccount1/devstoreaccount1/\ncomp:list";
  // Computed independently with openssl dgst -sha256 -mac HMAC.
  EXPECT_EQ(authorization("devstoreaccount1", kDevKey, text),
            "SharedKey devstoreaccount1:AJI3I66ALJ/GDC5LZADCMh9JWgIIettCp8o2RNvD/Q4=");
  EXPECT_EQ(authorization("devstoreaccount1", "not base64!", text), std::nullopt);
  EXPECT_EQ(authorization("devstoreaccount1", "", text), std::nullopt);
}

TEST(AzureSharedKey, DatesAreEnglishInEveryLocale) {
  std::setlocale(LC_ALL, "");  // as the desktop shell does; the date must not follow it
  using namespace std::chrono;
  auto when = sys_days{2024y / March / 5} + 9h + 5min + 3s;
  EXPECT_EQ(http_date(when), "Tue, 05 Mar 2024 09:05:03 GMT");
  EXPECT_EQ(http_date(sys_days{2025y / December / 28} + 23h + 59min + 59s), "Sun, 28 Dec 2025 23:59:59 GMT");
}

}  // namespace
}  // namespace qd::azure
