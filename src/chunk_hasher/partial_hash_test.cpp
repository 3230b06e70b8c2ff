// The partial fingerprint: its ranges, the checks on range replies, the service dispatch, and the Nextcloud
// reads against apache mod_dav and against a local server that answers ranges wrongly.
#include "chunk_hasher/partial_hash.h"
#include "platform/digest/sha256.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include "services/nextcloud/dav_peer_test_support.h"
#include "test_support.h"

namespace qd::chunk_hasher {
namespace {

using services::nextcloud::testing::DavPeer;
using services::nextcloud::testing::DavTree;

std::string reference_sha256(std::string_view bytes) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : out) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

std::string pattern(std::size_t size, char salt = 0) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7 + salt) & 0xFF);
  return s;
}

http::Response reply(long status, std::string body) {
  http::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Serves ranges of `content` correctly, noting each range asked.
RangeRead serving(const std::string& content, std::vector<http::ByteRange>& asked) {
  return [&content, &asked](http::ByteRange r) -> Result<http::Response> {
    asked.push_back(r);
    return reply(206, content.substr(r.first, r.last - r.first + 1));
  };
}

// The streaming digest equals the one-shot one whatever the pieces, and is the standard lower-case hex.
TEST(PartialHash, StreamedDigestIsTheDigestOfTheWhole) {
  EXPECT_EQ(digest::sha256_hex("abc").value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string bytes = pattern(70000);
  digest::Sha256 streamed;
  for (std::size_t at = 0; at < bytes.size(); at += 4093) streamed.update(std::string_view(bytes).substr(at, 4093));
  EXPECT_EQ(streamed.hex().value(), reference_sha256(bytes));
}

TEST(PartialHash, RangesBySize) {
  const std::pair<std::uint64_t, PartialHashRanges> cases[] = {
      {0, {0, 0, 0, 0}},
      {1, {0, 0, 0, 0}},
      {1048576, {0, 1048575, 0, 0}},
      {1048577, {0, 524287, 524289, 1048576}},
      {10'000'000, {0, 524287, 10'000'000 - 524288, 9'999'999}},
  };
  for (const auto& [size, ranges] : cases) EXPECT_EQ(partial_hash_ranges(size), ranges) << size;
}

TEST(PartialHash, RangeRepliesAreChecked) {
  const http::ByteRange part{0, 9};
  struct Case {
    long status;
    std::size_t body;
    std::uint64_t file_size;
    bool ok;
  } cases[] = {
      {206, 10, 100, true},
      {206, 9, 100, false},   // short
      {206, 11, 100, false},  // long
      {200, 10, 10, true},    // the whole file, as asked
      {200, 100, 100, false}, // the server ignored the range
      {200, 9, 10, false},
      {404, 0, 100, false},
      {416, 0, 100, false},
  };
  for (const auto& c : cases) {
    auto body = checked_range_body(reply(c.status, std::string(c.body, 'x')), part, c.file_size);
    EXPECT_EQ(body.has_value(), c.ok) << c.status << " " << c.body << " " << c.file_size;
  }
  auto down = checked_range_body(Result<http::Response>(fail("error sending request for url (http://h/)")), part, 10);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().text, "error sending request for url (http://h/)");
}

// A range whose length would wrap is refused, even against a reply that would fit the wrapped length.
TEST(PartialHash, RangesWithoutALengthAreRefused) {
  struct Case {
    http::ByteRange range;
    std::size_t body;
    bool ok;
  } cases[] = {
      {{10, 9}, 0, false},                  // reversed: the length wraps to 0
      {{1, 0}, 0, false},
      {{5, 3}, 0, false},
      {{0, UINT64_MAX}, 0, false},          // 2^64 bytes wraps to 0
      {{UINT64_MAX, UINT64_MAX}, 1, true},  // one byte at the very end
      {{7, 7}, 1, true},
  };
  for (const auto& c : cases) {
    auto body = checked_range_body(reply(206, std::string(c.body, 'x')), c.range, UINT64_MAX);
    EXPECT_EQ(body.has_value(), c.ok) << c.range.first << "-" << c.range.last;
    if (!c.ok && !body) {
      EXPECT_EQ(body.error().text,
                "Invalid byte range " + std::to_string(c.range.first) + "-" + std::to_string(c.range.last));
    }
  }
}

TEST(PartialHash, DigestsTheWholeSmallFileAndBothEndsOfALargeOne) {
  std::vector<http::ByteRange> asked;
  auto empty = hash_file_ranges(0, [&](http::ByteRange) -> Result<http::Response> {
    ADD_FAILURE() << "an empty file needs no read";
    return reply(206, "");
  });
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  const std::string small = pattern(1048576);
  EXPECT_EQ(hash_file_ranges(small.size(), serving(small, asked)).value(), reference_sha256(small));
  ASSERT_EQ(asked.size(), 1u);

  // Two large files that differ only between their first and last 512 KiB share the fingerprint.
  std::string a = pattern(3 * 1048576), b = a;
  b[1500000] ^= 1;
  asked.clear();
  auto ha = hash_file_ranges(a.size(), serving(a, asked));
  auto hb = hash_file_ranges(b.size(), serving(b, asked));
  ASSERT_TRUE(ha && hb);
  EXPECT_EQ(*ha, *hb);
  EXPECT_EQ(*ha, reference_sha256(a.substr(0, 524288) + a.substr(a.size() - 524288)));
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[1].first, a.size() - 524288);
  EXPECT_EQ(asked[1].last, a.size() - 1);
}

TEST(PartialHash, ServicesWithoutRangedReads) {
  const ScanFile file{"id", "n", "", "p", std::nullopt, 10, false};
  const std::pair<const char*, const char*> cases[] = {
      {"ftp", "Chunk hashing not supported for ftp"},
      {"sftp", "Chunk hashing not supported for sftp"},
      {"google cloud storage", "Chunk hashing not supported for google cloud storage"},
      {"gcs", "Chunk hashing not supported for gcs"},
      {"google drive", "Chunk hashing not implemented for provider: google drive"},
      {"box", "Chunk hashing not implemented for provider: box"},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(compute_partial_hash(file, key, "a:::b:::c").error().text, text);
  EXPECT_EQ(compute_partial_hash(file, "nextcloud", "user:::https://h").error().text, "Invalid Nextcloud credentials");
}

TEST(PartialHash, AzureIdsAndCredentialsAreCheckedBeforeAnyRead) {
  ScanFile file{"c|||a|||b", "n", "", "p", std::nullopt, 10, false};
  for (const char* id : {"c|||a|||b", "no separator", "|||b", "c|||"}) {
    file.id = id;
    EXPECT_EQ(compute_partial_hash(file, "azure blob storage", "key:::acct:::k").error().text,
              "Invalid Azure item ID")
        << id;
  }
  file.id = "c|||b";
  EXPECT_EQ(compute_partial_hash(file, "azureblob", "key:::acct").error().text, "Invalid Azure credentials");
  file.size = 0;  // an empty blob is hashed without a read
  EXPECT_EQ(*compute_partial_hash(file, "azure blob storage", "key:::acct"), reference_sha256(""));
}

TEST(PartialHash, NextcloudFilesOnTheServer) {
  auto peer = DavPeer::from_env();
  if (!peer) GTEST_SKIP() << "QD_PEER_DAV_URL/USER/PASS/ROOT are not set (scripts/peers)";
  DavTree tree(*peer);
  const std::string small = pattern(1000), exact = pattern(1048576, 1), large = pattern(1048577, 2);
  tree.write("s p a c e.bin", small);
  tree.write("exact.bin", exact);
  tree.write("large.bin", large);
  tree.write("empty.bin", "");
  auto hash = [&](const std::string& name, std::uint64_t size) {
    const ScanFile f{tree.id() + name, name, "", name, std::nullopt, size, false};
    return compute_partial_hash(f, "nextcloud", peer->token());
  };
  EXPECT_EQ(hash("s p a c e.bin", small.size()).value(), reference_sha256(small));
  EXPECT_EQ(hash("exact.bin", exact.size()).value(), reference_sha256(exact));
  EXPECT_EQ(hash("large.bin", large.size()).value(), reference_sha256(large.substr(0, 524288) + large.substr(524289)));
  EXPECT_EQ(hash("empty.bin", 0).value(), reference_sha256(""));
  // A size that does not match the file on the server gives a reply of the wrong length.
  EXPECT_FALSE(hash("s p a c e.bin", small.size() + 5));
  EXPECT_FALSE(hash("missing.bin", 10));
}

TEST(PartialHash, WrongRangeRepliesFailTheHash) {
  // Each server answers every request with the same raw reply, whatever range was asked.
  const std::string content = pattern(2 * 1048576);
  auto raw = [](std::string status, std::string_view body, std::string extra = "") {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
           "Connection: close\r\n\r\n" + std::string(body);
  };
  auto hash_on = [](const test_support::RecordingServer& server, std::uint64_t size) {
    const ScanFile f{"/f.bin", "f.bin", "", "f.bin", std::nullopt, size, false};
    return compute_partial_hash(f, "nextcloud", "u:::p:::http://127.0.0.1:" + std::to_string(server.port()));
  };
  const std::pair<std::string, const char*> wrong[] = {
      // The whole file for a range: cut off at the range's length.
      {raw("200 OK", content), "request or response body error for url ("},
      // A 206 shorter or longer than asked.
      {raw("206 Partial Content", content.substr(0, 1000), "Content-Range: bytes 0-524287/2097152\r\n"),
       "request or response body error for url ("},
      {raw("206 Partial Content", content.substr(0, 524289), "Content-Range: bytes 0-524287/2097152\r\n"),
       "request or response body error for url ("},
      // A 200 of exactly the asked length is still not the range.
      {raw("200 OK", content.substr(0, 524288)), "Range read answered 200 OK for part of the file"},
      {raw("404 Not Found", ""), "Range read failed: HTTP 404 Not Found"},
  };
  for (const auto& [reply_text, text] : wrong) {
    test_support::RecordingServer server(reply_text);
    auto failed = hash_on(server, content.size());
    ASSERT_FALSE(failed) << text;
    EXPECT_TRUE(failed.error().text.starts_with(text)) << failed.error().text;
  }
  // A server without ranges may answer a file read whole with 200.
  test_support::RecordingServer whole(raw("200 OK", content.substr(0, 100)));
  EXPECT_EQ(hash_on(whole, 100).value(), reference_sha256(content.substr(0, 100)));
  ASSERT_EQ(whole.requests().size(), 1u);
  EXPECT_NE(whole.requests()[0].find("Range: bytes=0-99\r\n"), std::string::npos);
}

}  // namespace
}  // namespace qd::chunk_hasher
