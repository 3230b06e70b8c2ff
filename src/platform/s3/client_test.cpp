/*
 * Checks the S3 client without a real store. It covers endpoint resolution and its refusals,
 * canonical queries and URLs, the XML readers for bucket lists, error replies and object pages,
 * timestamp normalisation and Failure texts. Two tests run against a local RecordingServer: one
 * checks what goes on the wire for awkward keys, the other that refused requests open no
 * connection. Construction failures are matched by their full text, so a changed message in
 * client.cpp must be changed here too.
 */
#include "platform/s3/client.h"

#include <gtest/gtest.h>

#include "platform/s3/xml.h"
#include "test_support.h"

namespace qd::s3 {
namespace {

// Credentials are fixed, and only region and endpoint vary. cancel is left at its default.
ClientConfig config(std::string region, std::optional<std::string> endpoint = std::nullopt) {
  return ClientConfig{"AKIDEXAMPLE", "secret-not-shown", std::move(region), std::move(endpoint)};
}

TEST(S3Endpoint, ResolvesRegionsAndCustomEndpoints) {
  struct Case {
    std::string region;
    std::optional<std::string> endpoint;
    std::string base;
    bool path_style;
  };
  // Each case gives the expected base without a trailing '/'. Region-only configurations are
  // virtual-hosted, and custom endpoints are path-style.
  const Case cases[] = {
      {"eu-west-1", std::nullopt, "https://s3.eu-west-1.amazonaws.com", false},
      {"us-east-1", std::nullopt, "https://s3.us-east-1.amazonaws.com", false},
      {"cn-north-1", std::nullopt, "https://s3.cn-north-1.amazonaws.com.cn", false},
      {"us-east-1", "http://127.0.0.1:4568", "http://127.0.0.1:4568", true},
      {"us-east-1", "https://s3.us-west-004.backblazeb2.com/", "https://s3.us-west-004.backblazeb2.com",
       true},
      // An address without a scheme is the secure one.
      {"us-east-1", "nyc3.digitaloceanspaces.com", "https://nyc3.digitaloceanspaces.com", true},
      {"us-east-1", "127.0.0.1:9000", "https://127.0.0.1:9000", true},
      {"us-east-1", "HTTPS://minio.local/prefix//", "HTTPS://minio.local/prefix", true},
  };
  // The signing region is always the configured one, even when a custom host names another region.
  for (const auto& c : cases) {
    auto endpoint = resolve_endpoint(config(c.region, c.endpoint));
    ASSERT_TRUE(endpoint) << c.region << " " << c.endpoint.value_or("-") << ": " << endpoint.error().text();
    EXPECT_EQ(endpoint->base, c.base);
    EXPECT_EQ(endpoint->path_style, c.path_style) << c.base;
    EXPECT_EQ(endpoint->signing_region, c.region);
  }
}

TEST(S3Endpoint, RefusesAddressesThatWouldChangeTheRequest) {
  struct Case {
    std::string region;
    std::optional<std::string> endpoint;
    std::string text;
  };
  // Each refusal is matched by the whole text that text() builds from the construction kind and
  // the detail.
  const Case cases[] = {
      {"", std::nullopt, "failed to construct request: no region is set"},
      {"evil.com/x", std::nullopt, "failed to construct request: the region is not a valid region name"},
      {"us-east-1:99", std::nullopt, "failed to construct request: the region is not a valid region name"},
      {"us-east-1", "ftp://files.example.com",
       "failed to construct request: the endpoint address must start with "
       "http:// or https://"},
      {"us-east-1", "https://a.example.com/?x=1",
       "failed to construct request: the endpoint address may not have a query or fragment"},
      {"us-east-1", "https://a.example.com\r\nX: y",
       "failed to construct request: the endpoint address contains a blank or control character"},
      {"us-east-1", "https:///", "failed to construct request: the endpoint address has no host"},
  };
  for (const auto& c : cases) {
    auto endpoint = resolve_endpoint(config(c.region, c.endpoint));
    ASSERT_FALSE(endpoint) << c.region << " " << c.endpoint.value_or("-");
    EXPECT_EQ(endpoint.error().kind, FailureKind::construction);
    EXPECT_EQ(endpoint.error().text(), c.text);
  }
}

TEST(S3Request, QueryIsSortedAndEncodedForSigning) {
  // An empty query gives an empty string, so request_url adds no '?'.
  EXPECT_EQ(canonical_query({}), "");
  // The value escapes '+', '/' and '='. Sorting then puts continuation-token before list-type.
  EXPECT_EQ(canonical_query({{"list-type", "2"}, {"continuation-token", "1+a/b=="}}),
            "continuation-token=1%2Ba%2Fb%3D%3D&list-type=2");
  // '~' is unreserved and stays, the blank becomes %20, and each UTF-8 byte is escaped on its own.
  EXPECT_EQ(canonical_query({{"prefix", "dir 1/\xC3\xA9t\xC3\xA9~"}, {"delimiter", "/"}, {"max-keys", "1"}}),
            "delimiter=%2F&max-keys=1&prefix=dir%201%2F%C3%A9t%C3%A9~");
  // Equal names are ordered by value, and the valueless parameter keeps its '='.
  EXPECT_EQ(canonical_query({{"uploads", ""}, {"a", "2"}, {"a", "1"}}), "a=1&a=2&uploads=");
}

TEST(S3Request, AddressesBucketsByStyle) {
  // The first endpoint is path-style, as resolve_endpoint builds it for a loopback address. The
  // second is virtual-hosted, as for region eu-west-1.
  const Endpoint custom{"http://127.0.0.1:4568", true, "us-east-1"};
  const Endpoint aws{"https://s3.eu-west-1.amazonaws.com", false, "eu-west-1"};
  // Without a bucket, both styles address the service root with a single '/'.
  EXPECT_EQ(request_url(custom, "", "", ""), "http://127.0.0.1:4568/");
  // '/' survives in the key, while blank, '+', '(' and ')' are escaped.
  EXPECT_EQ(request_url(custom, "bkt", "sp ace/\xC3\xA9t\xC3\xA9+1 (copy).txt", ""),
            "http://127.0.0.1:4568/bkt/sp%20ace/%C3%A9t%C3%A9%2B1%20%28copy%29.txt");
  EXPECT_EQ(request_url(custom, "bkt", "", "list-type=2"), "http://127.0.0.1:4568/bkt?list-type=2");
  EXPECT_EQ(request_url(aws, "", "", ""), "https://s3.eu-west-1.amazonaws.com/");
  // The bucket becomes the first host label, and the path holds only the key.
  EXPECT_EQ(request_url(aws, "photos", "2020/a.jpg", ""),
            "https://photos.s3.eu-west-1.amazonaws.com/2020/a.jpg");
  EXPECT_EQ(request_url(aws, "photos", "", "list-type=2"),
            "https://photos.s3.eu-west-1.amazonaws.com/?list-type=2");
  // A dotted name would not match the wildcard certificate: path-style instead.
  EXPECT_EQ(request_url(aws, "my.photos", "a", ""), "https://s3.eu-west-1.amazonaws.com/my.photos/a");
}

// Three bodies that differ only in namespace or prefix must give the same buckets. A Bucket with
// no Name still counts and has no name.
TEST(S3Xml, ReadsBucketListsWhateverTheNamespace) {
  const char* bodies[] = {
      // AWS
      R"(<?xml version="1.0" encoding="UTF-8"?>
<ListAllMyBucketsResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Owner><ID>1</ID></Owner>
<Buckets><Bucket><Name>alpha</Name><CreationDate>2024-01-01T00:00:00.000Z</CreationDate></Bucket>
<Bucket><Name>b&amp;c</Name></Bucket><Bucket><CreationDate>x</CreationDate></Bucket></Buckets></ListAllMyBucketsResult>)",
      // s3rver's namespace
      R"(<ListAllMyBucketsResult xmlns="http://doc.s3.amazonaws.com/2006-03-01/"><Buckets><Bucket><Name>alpha</Name>
</Bucket><Bucket><Name>b&amp;c</Name></Bucket><Bucket/></Buckets></ListAllMyBucketsResult>)",
      // a prefixed form
      R"(<s3:ListAllMyBucketsResult xmlns:s3="urn:x"><s3:Buckets><s3:Bucket><s3:Name>alpha</s3:Name></s3:Bucket>
<s3:Bucket><s3:Name>b&amp;c</s3:Name></s3:Bucket><s3:Bucket></s3:Bucket></s3:Buckets></s3:ListAllMyBucketsResult>)",
  };
  for (const char* body : bodies) {
    auto buckets = parse_bucket_list(body);
    ASSERT_TRUE(buckets) << body;
    ASSERT_EQ(buckets->size(), 3u) << body;
    EXPECT_EQ((*buckets)[0].name, "alpha");
    // The &amp; in the name is decoded.
    EXPECT_EQ((*buckets)[1].name, "b&c");
    EXPECT_EQ((*buckets)[2].name, std::nullopt);
  }
  // An empty Buckets element is a valid empty list. An HTML page, plain text or an empty body are
  // refused.
  auto empty = parse_bucket_list(R"(<ListAllMyBucketsResult><Buckets></Buckets></ListAllMyBucketsResult>)");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(parse_bucket_list("<html><body>Welcome</body></html>"));
  EXPECT_FALSE(parse_bucket_list("not xml at all"));
  EXPECT_FALSE(parse_bucket_list(""));
}

// Code and Message are read and other elements such as StringToSign are skipped. A root other than
// Error gives none.
TEST(S3Xml, ReadsErrorReplies) {
  auto reply = parse_error_reply(
      R"(<?xml version="1.0" encoding="UTF-8"?><Error><Code>SignatureDoesNotMatch</Code><Message>The request )"
      R"(signature we calculated does not match</Message><StringToSign>AWS4-HMAC-SHA256</StringToSign></Error>)");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, "SignatureDoesNotMatch");
  EXPECT_EQ(reply->message, "The request signature we calculated does not match");
  EXPECT_FALSE(parse_error_reply("<ListAllMyBucketsResult/>"));
}

// Both bodies hold the same four objects, the second with prefixed elements and the token after
// the contents, so the same assertions check both.
TEST(S3Xml, ReadsObjectPagesWhateverTheNamespace) {
  const char* bodies[] = {
      // AWS, with a truncated page
      R"(<?xml version="1.0" encoding="UTF-8"?>
<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Name>photos</Name><KeyCount>4</KeyCount>
<MaxKeys>1000</MaxKeys><IsTruncated>true</IsTruncated><NextContinuationToken>1/a+b==</NextContinuationToken>
<Contents><Key>2020/a.jpg</Key><LastModified>2024-03-05T09:05:03.000Z</LastModified><ETag>&quot;9da5&quot;</ETag>
<Size>21</Size><StorageClass>STANDARD</StorageClass></Contents>
<Contents><Key> </Key><Size>0</Size><ETag>""</ETag></Contents>
<Contents><Key>q&#x27;uote&amp;&lt;.txt</Key><Size>12a</Size><LastModified>yesterday</LastModified></Contents>
<Contents><Size>5</Size></Contents></ListBucketResult>)",
      // s3rver's namespace, prefixed elements
      R"(<s3:ListBucketResult xmlns:s3="http://doc.s3.amazonaws.com/2006-03-01/"><s3:IsTruncated>true</s3:IsTruncated>
<s3:Contents><s3:Key>2020/a.jpg</s3:Key><s3:LastModified>2024-03-05T09:05:03.000Z</s3:LastModified>
<s3:ETag>"9da5"</s3:ETag><s3:Size>21</s3:Size></s3:Contents><s3:Contents><s3:Key> </s3:Key><s3:Size>0</s3:Size>
<s3:ETag>""</s3:ETag></s3:Contents><s3:Contents><s3:Key>q'uote&amp;&lt;.txt</s3:Key><s3:Size>12a</s3:Size>
<s3:LastModified>yesterday</s3:LastModified></s3:Contents><s3:Contents><s3:Size>5</s3:Size></s3:Contents>
<s3:NextContinuationToken>1/a+b==</s3:NextContinuationToken></s3:ListBucketResult>)",
  };
  for (const char* body : bodies) {
    auto page = parse_object_page(body);
    ASSERT_TRUE(page) << body;
    EXPECT_TRUE(page->truncated);
    EXPECT_EQ(page->next_continuation_token, "1/a+b==");
    ASSERT_EQ(page->objects.size(), 4u);
    const auto& a = page->objects[0];
    EXPECT_EQ(a.key, "2020/a.jpg");
    EXPECT_EQ(a.size, 21u);
    EXPECT_EQ(a.etag, "\"9da5\"");
    // LastModified is normalised, so the zero fraction is dropped.
    EXPECT_EQ(a.last_modified, "2024-03-05T09:05:03Z");
    EXPECT_EQ(page->objects[1].key, " ");  // a key of one blank is a key
    EXPECT_EQ(page->objects[1].etag, "\"\"");
    EXPECT_EQ(page->objects[2].key, "q'uote&<.txt");
    // A field that will not parse becomes none by itself: "12a" is no size and "yesterday" no
    // timestamp, while the key is still read.
    EXPECT_EQ(page->objects[2].size, std::nullopt);
    EXPECT_EQ(page->objects[2].last_modified, std::nullopt);
    // A Contents entry without Key is kept in place, so the indexes of later objects do not shift.
    EXPECT_EQ(page->objects[3].key, std::nullopt);
  }

  // An empty NextContinuationToken counts as absent, and IsTruncated "false" means the page is not
  // truncated.
  auto last = parse_object_page(
      R"(<ListBucketResult><IsTruncated>false</IsTruncated><NextContinuationToken></NextContinuationToken></ListBucketResult>)");
  ASSERT_TRUE(last);
  EXPECT_FALSE(last->truncated);
  EXPECT_EQ(last->next_continuation_token, std::nullopt);
  EXPECT_TRUE(last->objects.empty());
  // A bucket list is not an object page, and a body cut off inside Contents is refused outright
  // instead of read in part.
  EXPECT_FALSE(parse_object_page(R"(<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>)"));
  EXPECT_FALSE(parse_object_page("<ListBucketResult><Contents>"));
}

TEST(S3Xml, TimestampsBecomeUtcWithTheShortestFraction) {
  // Trailing zeros of a fraction are dropped and a fraction is cut to nine digits. The offset is
  // subtracted: 00:30 at +01:00 becomes 23:30 the day before, and 23:59:59 at -00:30 on the last
  // day of 2023 becomes 00:29:59 on the first day of 2024.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-03-05T09:05:03.000Z", "2024-03-05T09:05:03Z"},
      {"2024-03-05T09:05:03Z", "2024-03-05T09:05:03Z"},
      {"2024-03-05T09:05:03.500Z", "2024-03-05T09:05:03.5Z"},
      {"2024-03-05T09:05:03.005Z", "2024-03-05T09:05:03.005Z"},
      {"2024-03-05T09:05:03.1234567891Z", "2024-03-05T09:05:03.123456789Z"},
      {"2024-03-05T00:30:00+01:00", "2024-03-04T23:30:00Z"},
      {"2023-12-31T23:59:59-00:30", "2024-01-01T00:29:59Z"},
      {"2024-02-29t12:00:00z", "2024-02-29T12:00:00Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"0000-01-01T00:01:00+00:01", "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59.9Z", "9999-12-31T23:59:59.9Z"},
      {"9999-12-31T00:00:59-23:59", "9999-12-31T23:59:59Z"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(normalise_timestamp(in), out) << in;
    EXPECT_EQ(normalise_timestamp(out), out) << out;  // what it writes, it reads back unchanged
  }
  // Dates that an offset carries past the four-digit years are refused like any other bad date.
  for (const char* bad : {"", "yesterday", "2024-03-05", "2024-02-30T00:00:00Z", "2024-03-05T25:00:00Z",
                          "2024-03-05T09:05:03", "2024-03-05T09:05:03.Z", "2024-03-05T09:05:03Zjunk",
                          "2024-03-05 09:05:03Z", "0000-01-01T00:00:00+00:01", "0000-01-01T23:58:59+23:59",
                          "9999-12-31T23:59:59-23:59", "9999-12-31T23:59:60Z"}) {
    // These offsets would push the year out of 0000 to 9999: 00:00 at +00:01 on 0000-01-01 falls
    // before it, and 23:59:59 at -23:59 on 9999-12-31 falls after it. An impossible day, hour or
    // second, a missing zone, an empty fraction, trailing text and a blank for 'T' are refused
    // too.
    EXPECT_EQ(normalise_timestamp(bad), std::nullopt) << bad;
  }
}

TEST(S3Client, ObjectRequestsKeepTheKeyAsItIs) {
  // Every request is answered with an empty 204, which delete_object accepts.
  test_support::RecordingServer server(
      "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  Client client(config("us-east-1", server.url("")));
  // One key combines dot segments, a blank, '+' and '%'. Only the blank, '+' and '%' are escaped
  // on the wire.
  ASSERT_TRUE(client.delete_object("bkt", "a/./b/../c d+%.txt"));
  ASSERT_TRUE(client.delete_object("bkt", "../other/key"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Dot segments reach the server: collapsing them on the way would name another object.
  EXPECT_TRUE(requests[0].starts_with("DELETE /bkt/a/./b/../c%20d%2B%25.txt HTTP/1.1\r\n")) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("DELETE /bkt/../other/key HTTP/1.1\r\n")) << requests[1];
}

TEST(S3Client, RequestsWithoutBucketOrKeyAreNotSent) {
  // This server must never be reached, which the count of connections at the end checks.
  test_support::RecordingServer server;
  Client client(config("us-east-1", server.url("")));
  // An empty key would turn DeleteObject into DeleteBucket, an empty bucket would address the service.
  auto no_key = client.delete_object("bkt", "");
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().text(), "failed to construct request: no object key is named");
  auto no_bucket = client.delete_object("", "key");
  ASSERT_FALSE(no_bucket);
  EXPECT_EQ(no_bucket.error().text(), "failed to construct request: no bucket is named");
  // list_objects_v2 refuses an empty bucket itself, because send would let a keyless GET through
  // as ListBuckets.
  EXPECT_FALSE(client.list_objects_v2("", std::nullopt));
  EXPECT_FALSE(client.get_object_range("bkt", "", {0, 1}));
  // A bucket of dots would be resolved away and the key's first piece taken for the bucket.
  for (std::string_view dots : {".", ".."}) {
    auto dotted = client.delete_object(dots, "other/key");
    ASSERT_FALSE(dotted);
    EXPECT_EQ(dotted.error().text(),
              "failed to construct request: the bucket name " + std::string(dots) + " names no bucket");
    EXPECT_FALSE(client.list_objects_v2(dots, std::nullopt));
    EXPECT_FALSE(client.get_object_range(dots, "key", {0, 1}));
  }
  // A header value with a line break never leaves the machine either.
  auto config_with_break = config("us-east-1", server.url(""));
  // send does not look at credentials. The only way this reply can have the construction kind is a
  // builder error in the HTTP layer, which transport_failure maps to construction.
  config_with_break.access_key_id = "AKID\r\nX-Injected: 1";
  auto injected = Client(config_with_break).list_objects_v2("bkt", std::nullopt);
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().kind, FailureKind::construction);
  // Zero connections shows that every refusal above happened before anything was dispatched.
  EXPECT_EQ(server.connections(), 0u);
}

TEST(S3Failure, TextsNameTheKindAndWhatTheServiceSaid) {
  // A service text gives the status with its reason phrase, then the code, then the detail.
  Failure service{FailureKind::service, "Access Denied", 403, "AccessDenied", ErrorKind::permanent};
  EXPECT_EQ(service.kind_text(), "service error");
  EXPECT_EQ(service.text(), "service error: 403 Forbidden, AccessDenied: Access Denied");
  // With neither code nor detail, only the status remains.
  Failure bare{FailureKind::service, "", 500, "", ErrorKind::retryable};
  EXPECT_EQ(bare.text(), "service error: 500 Internal Server Error");
  // The other kinds print the detail after the kind text and ignore status and code.
  Failure dispatch{FailureKind::dispatch,
                   "error sending request for url (https://s3.eu-west-1.amazonaws.com/)", 0, "",
                   ErrorKind::retryable};
  EXPECT_EQ(dispatch.text(),
            "dispatch failure: error sending request for url (https://s3.eu-west-1.amazonaws.com/)");
  EXPECT_EQ((Failure{FailureKind::timeout, "", 0, "", ErrorKind::retryable}).kind_text(),
            "request has timed out");
  EXPECT_EQ((Failure{FailureKind::response, "", 0, "", ErrorKind::permanent}).kind_text(), "response error");
}

TEST(S3Client, ConstructionFailuresComeFromTheFirstCall) {
  // The constructor does not fail on an empty region. It keeps the failed resolution, and the
  // first call returns it unchanged.
  Client client(config(""));
  auto buckets = client.list_buckets();
  ASSERT_FALSE(buckets);
  EXPECT_EQ(buckets.error().text(), "failed to construct request: no region is set");
}

}  // namespace
}  // namespace qd::s3
