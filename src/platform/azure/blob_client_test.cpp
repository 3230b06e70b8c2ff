#include "platform/azure/blob_client.h"

#include <gtest/gtest.h>

#include "platform/runtime/utf8.h"
#include "test_support.h"

namespace qd::azure {
namespace {

TEST(AzureBlobClient, PublicEndpointTakesOnlyAccountNames) {
  EXPECT_EQ(public_blob_endpoint("devstoreaccount1"), "https://devstoreaccount1.blob.core.windows.net");
  for (const char* bad :
       {"ab", "evil.com/x?", "Upper123", "name with blank", "a123456789012345678901234", ""}) {
    auto endpoint = public_blob_endpoint(bad);
    ASSERT_FALSE(endpoint) << bad;
    EXPECT_EQ(endpoint.error().text,
              "The storage account name must be 3 to 24 lower-case letters and digits.");
  }
}

TEST(AzureBlobClient, ReadsContainerPages) {
  auto page = parse_container_page(
      R"(<?xml version="1.0" encoding="utf-8"?><EnumerationResults ServiceEndpoint="http://127.0.0.1:10000/devstoreaccount1">)"
      R"(<MaxResults>2</MaxResults><Containers><Container><Name>cont1</Name><Properties><Etag>0x1</Etag></Properties>)"
      R"(</Container><Container><Name>a&amp;b</Name></Container></Containers><NextMarker>cont3</NextMarker></EnumerationResults>)");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->containers.size(), 2u);
  EXPECT_EQ(page->containers[0].name, "cont1");
  EXPECT_EQ(page->containers[1].name, "a&b");
  EXPECT_EQ(page->next_marker, "cont3");

  auto last =
      parse_container_page(R"(<EnumerationResults><Containers /><NextMarker /></EnumerationResults>)");
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->containers.empty());
  EXPECT_EQ(last->next_marker, std::nullopt);

  EXPECT_FALSE(parse_container_page("<html>sign in</html>"));
  EXPECT_FALSE(parse_container_page(""));
}

TEST(AzureBlobClient, RefusalsAreDescribedWithStatusCodeBodyAndHeaders) {
  http::Response response;
  response.status = 403;
  response.headers = {{"Server", "Azurite-Blob/3.35.0"}, {"x-ms-error-code", "AuthorizationFailure"}};
  response.body = "<Error><Code>Other</Code></Error>";
  EXPECT_EQ(http_error_text(response),
            "HttpError { Status: 403, Error Code: AuthorizationFailure, Body: "
            "\"<Error><Code>Other</Code></Error>\", "
            "Headers: [ Server:Azurite-Blob/3.35.0, x-ms-error-code:AuthorizationFailure ] }");
  response.headers.clear();
  EXPECT_EQ(http_error_text(response),
            "HttpError { Status: 403, Error Code: Other, Body: \"<Error><Code>Other</Code></Error>\", "
            "Headers: [ ] }");
  response.body.clear();
  EXPECT_EQ(http_error_text(response),
            "HttpError { Status: 403, Error Code: <unknown error code>, Body: \"\", Headers: [ ] }");
}

TEST(AzureBlobClient, ReadsFlatBlobPages) {
  auto page = parse_blob_page(
      R"(<?xml version="1.0" encoding="utf-8"?><EnumerationResults ServiceEndpoint="x" ContainerName="backup">)"
      R"(<MaxResults>3</MaxResults><Blobs><Blob><Name>photos/2021/a.jpg</Name><Properties>)"
      R"(<Last-Modified>Tue, 05 Mar 2024 09:05:03 GMT</Last-Modified><Etag>0x8DC</Etag>)"
      R"(<Content-Length>21</Content-Length><Content-MD5>naU/2A==</Content-MD5></Properties></Blob>)"
      R"(<BlobPrefix><Name>photos/</Name></BlobPrefix>)"
      R"(<Blob><Name Encoded="true">a%0Bb%20%25.txt</Name><Properties><Content-Length>x</Content-Length></Properties></Blob>)"
      R"(<Blob><Name> </Name></Blob><Blob><Name>q&amp;&lt;.txt</Name></Blob></Blobs>)"
      R"(<NextMarker>2!64!MDAwMDI2IXBob3Rvcy8yMDIxL2EuanBn</NextMarker></EnumerationResults>)");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->blobs.size(), 4u);
  EXPECT_EQ(page->blobs[0].name, "photos/2021/a.jpg");
  EXPECT_EQ(page->blobs[0].content_length, 21u);
  EXPECT_EQ(page->blobs[0].last_modified, "Tue, 05 Mar 2024 09:05:03 GMT");
  EXPECT_EQ(page->blobs[1].name,
            "a\x0B"
            "b %.txt");  // sent percent-encoded: a character XML cannot carry
  EXPECT_EQ(page->blobs[1].content_length, std::nullopt);
  EXPECT_EQ(page->blobs[1].last_modified, std::nullopt);
  EXPECT_EQ(page->blobs[2].name, " ");
  EXPECT_EQ(page->blobs[3].name, "q&<.txt");
  EXPECT_EQ(page->next_marker, "2!64!MDAwMDI2IXBob3Rvcy8yMDIxL2EuanBn");

  auto last = parse_blob_page(R"(<EnumerationResults><Blobs/><NextMarker/></EnumerationResults>)");
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->blobs.empty());
  EXPECT_EQ(last->next_marker, std::nullopt);
  EXPECT_FALSE(parse_blob_page("<Error><Code>ContainerNotFound</Code></Error>"));
}

TEST(AzureBlobClient, ErrorTextsAreBoundedAndNeverQuoteTheSignature) {
  http::Response response;
  response.status = 403;
  response.headers = {{"x-ms-error-code", "AuthenticationFailed"}};
  response.body =
      "<Error><AuthenticationErrorDetail>The MAC signature found in the HTTP request 'c2lnbmF0dXJl' is "
      "not the same as any computed signature.</AuthenticationErrorDetail></Error>";
  const std::string text = http_error_text(response, "c2lnbmF0dXJl");
  EXPECT_EQ(text.find("c2lnbmF0dXJl"), std::string::npos) << text;
  EXPECT_NE(text.find("HTTP request '[redacted]' is not"), std::string::npos) << text;
  // A secret that occurs in the mark itself is replaced once where it stood, and the text comes back.
  for (std::string_view inside : {"[redacted]", "redacted", "d", "]", "acted]"}) {
    http::Response quoting = response;
    quoting.body = "before " + std::string(inside) + " after";
    const std::string marked = http_error_text(quoting, inside);
    EXPECT_NE(marked.find("before ["), std::string::npos) << marked;
    EXPECT_NE(marked.find("] after"), std::string::npos) << marked;
  }

  response.body = std::string(5000, 'x') + "\xC3\xA9";
  for (int i = 0; i < 200; ++i)
    response.headers.emplace_back("x-ms-h" + std::to_string(i), std::string(40, 'v'));
  const std::string long_text = http_error_text(response);
  EXPECT_LE(long_text.size(), kErrorTextLimit);
  EXPECT_TRUE(long_text.starts_with("HttpError { Status: 403, Error Code: AuthenticationFailed, Body: \"" +
                                    std::string(kErrorBodyLimit, 'x') + "...\", Headers: [ x-ms-error-code:"))
      << long_text.substr(0, 200);
  EXPECT_TRUE(long_text.ends_with(" ] }"));

  // A body cut in the middle of a character, or not UTF-8 at all, still gives valid text.
  response.headers.clear();
  response.body = std::string(kErrorBodyLimit - 1, 'x') + "\xC3\xA9 and \xFF";
  EXPECT_TRUE(utf8::is_valid(http_error_text(response)));
  response.body = "\xFF\xFE";
  EXPECT_TRUE(utf8::is_valid(http_error_text(response)));
}

TEST(AzureBlobClient, RequestsKeepTheBlobNameAsItIsAndSignTheRange) {
  test_support::RecordingServer server(
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 2-4/9\r\nContent-Length: 3\r\n"
      "Connection: close\r\n\r\nabc");
  BlobClient client({"devstoreaccount1", http::base64_encode("test-key-1")}, server.url("/devstoreaccount1"));
  auto range = client.get_blob_range("cont", "a/./b/../c d+%\xC3\xA9.txt", {2, 4});
  ASSERT_TRUE(range) << range.error().text;
  EXPECT_EQ(*range, "abc");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(
      requests[0].starts_with("GET /devstoreaccount1/cont/a/./b/../c%20d%2B%25%C3%A9.txt HTTP/1.1\r\n"))
      << requests[0];
  EXPECT_NE(requests[0].find("\r\nRange: bytes=2-4\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("\r\nAuthorization: SharedKey devstoreaccount1:"), std::string::npos);
}

TEST(AzureBlobClient, RequestsWithoutContainerOrBlobAreNotSent) {
  test_support::RecordingServer server;
  BlobClient client({"devstoreaccount1", http::base64_encode("test-key-1")}, server.url("/devstoreaccount1"));
  // Without a blob name, Delete Blob would address the container.
  EXPECT_FALSE(client.delete_blob("cont", ""));
  EXPECT_FALSE(client.delete_blob("", "a.txt"));
  EXPECT_FALSE(client.get_blob_range("cont", "", {0, 1}));
  EXPECT_FALSE(client.list_blobs("", std::nullopt));
  // A header value with a line break never leaves the machine either.
  BlobClient injected({"acct\r\nX-Injected: 1", http::base64_encode("k")}, server.url("/acct"));
  EXPECT_FALSE(injected.list_containers());
  EXPECT_EQ(server.connections(), 0u);
}

}  // namespace
}  // namespace qd::azure
