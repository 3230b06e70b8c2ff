// The ranged reads of the deep scan on pCloud: getfilelink against the HTTPS fake, the reads from a
// content host of its own, and the range checks of the partial hash on the replies a host can give.
#include "services/pcloud/range_read.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "oauth_fake.h"
#include "chunk_hasher/partial_hash.h"
#include "services/pcloud/scan_listing.h"

namespace qd::services::pcloud {
namespace {

using nlohmann::json;

// A plain token is sent to the first host. A token prefixed "EU:::" goes to the second, with the
// prefix stripped.
constexpr std::string_view kUsApi = "api.pcloud.com";
constexpr std::string_view kEuApi = "eapi.pcloud.com";
constexpr std::string_view kLinkPath = "/getfilelink";
// The token contains '+', '/' and '='. Its percent-encoded form is what should appear in the
// query, and neither form may appear in an error text.
const std::string kLinkToken = "pc-hash+token/=";
const std::string kEncodedLinkToken = "pc-hash%2Btoken%2F%3D";
// The local content server is reached under this name through a connect-to mapping, so TLS checks
// the name against the test certificate.
constexpr std::string_view kContentHost = "c123.pcloud.com";

// A field passed as null is left out of the reply, so a case can drop `hosts` or `path` on its
// own.
json link_reply(json hosts, json path) {
  json reply{{"result", 0}, {"expires", "Thu, 01 Jan 2099 00:00:00 +0000"}};
  if (!hosts.is_null()) reply["hosts"] = std::move(hosts);
  if (!path.is_null()) reply["path"] = std::move(path);
  return {{"status", 200}, {"json", reply}};
}

// Writes each byte of the SHA-256 digest as two lowercase hex digits, high nibble first.
std::string sha256_hex(std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &size, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[out[i] >> 4];
    hex += kHex[out[i] & 0x0F];
  }
  return hex;
}

using PcloudLink = auth::testing::OnOAuthFake;

TEST_F(PcloudLink, GetfilelinkAsksTheTokensHostWithoutAnAuthorizationHeader) {
  for (const auto& [token, host] : {std::pair{kLinkToken, kUsApi}, std::pair{"EU:::" + kLinkToken, kEuApi}}) {
    fake().reset();
    // The reply lists two content hosts; the link takes the first.
    fake().script(host, kLinkPath, json::array({link_reply({"c1.pcloud.com", "c2.pcloud.com"}, "/cBZx/a%20b.jpg")}));
    auto link = resolve_file_link_for_scan(token, "901");
    ASSERT_TRUE(link) << link.error().text;
    EXPECT_EQ(*link, (FileLink{"c1.pcloud.com", "/cBZx/a%20b.jpg"}));
    const auto seen = fake().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["host"], host);
    EXPECT_EQ(seen[0]["path"], kLinkPath);
    EXPECT_EQ(seen[0]["rawQuery"], "?access_token=" + kEncodedLinkToken + "&fileid=901");
    EXPECT_TRUE(seen[0]["headers"]["authorization"].is_null());
  }
}

TEST_F(PcloudLink, FileIdsThatAreNotDecimalDigitsAreRefusedBeforeAnyRequest) {
  // Anything other than one or more decimal digits is refused, including empty, signed, hex or
  // query-carrying ids.
  for (const char* bad : {"", "901&fileid=1", "9 01", "-9", "+9", "0x9", "9#", "/9"}) {
    auto link = resolve_file_link_for_scan(kLinkToken, bad);
    ASSERT_FALSE(link) << bad;
    EXPECT_EQ(link.error().text, std::string("Invalid pCloud file id: ") + bad);
  }
  // No id reached the network.
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(PcloudLink, TheOtherHostIsAskedOnceAndOnlyItsFailureIsReported) {
  // The token's own host fails with a 500, so the other host is asked and its answer is used.
  fake().script(kUsApi, kLinkPath, json::array({{{"status", 500}, {"body", "oops"}}}));
  fake().script(kEuApi, kLinkPath, json::array({link_reply({"c9.pcloud.com"}, "/p")}));
  auto link = resolve_file_link_for_scan(kLinkToken, "5");
  ASSERT_TRUE(link) << link.error().text;
  EXPECT_EQ(link->host, "c9.pcloud.com");

  const struct {
    const char* name;
    json reply;
    std::string text;
  } cases[] = {
      {"no hosts", link_reply(nullptr, "/p"), "No pcloud host"},
      {"empty hosts", link_reply(json::array(), "/p"), "No pcloud host"},
      {"host not a text", link_reply({7}, "/p"), "No pcloud host"},
      {"refused", {{"status", 200}, {"json", {{"result", 2009}, {"error", "File not found."}}}}, "No pcloud host"},
      {"no path", link_reply({"c1.pcloud.com"}, nullptr), "No pcloud path"},
      {"path not a text", link_reply({"c1.pcloud.com"}, 3), "No pcloud path"},
      {"host with port", link_reply({"c1.pcloud.com:8443"}, "/p"), "pCloud getfilelink gave an unusable host"},
      {"host with userinfo", link_reply({"x@evil.example"}, "/p"), "pCloud getfilelink gave an unusable host"},
      {"host with path", link_reply({"evil.example/x?"}, "/p"), "pCloud getfilelink gave an unusable host"},
      {"host with blank", link_reply({"c1.pcloud.com "}, "/p"), "pCloud getfilelink gave an unusable host"},
      {"empty host", link_reply({""}, "/p"), "pCloud getfilelink gave an unusable host"},
      {"empty label", link_reply({"c1..pcloud.com"}, "/p"), "pCloud getfilelink gave an unusable host"},
      {"hyphen at end", link_reply({"c1-.pcloud.com"}, "/p"), "pCloud getfilelink gave an unusable host"},
      {"trailing dot", link_reply({"c1.pcloud.com."}, "/p"), "pCloud getfilelink gave an unusable host"},
      {"path without slash", link_reply({"c1.pcloud.com"}, "@evil.example/p"), "pCloud getfilelink gave an unusable path"},
      {"path with blank", link_reply({"c1.pcloud.com"}, "/a b"), "pCloud getfilelink gave an unusable path"},
      {"path with line break", link_reply({"c1.pcloud.com"}, "/a\r\nX-Injected: 1"),
       "pCloud getfilelink gave an unusable path"},
      {"not json", {{"status", 200}, {"body", "<html>" + kLinkToken}},
       "error decoding response body for url (https://eapi.pcloud.com/getfilelink)"},
      {"no reply", {{"drop", true}}, "error sending request for url (https://eapi.pcloud.com/getfilelink)"},
  };
  for (const auto& c : cases) {
    fake().reset();
    fake().script(kUsApi, kLinkPath, json::array({link_reply({"c1.pcloud.com"}, nullptr)}));
    fake().script(kEuApi, kLinkPath, json::array({c.reply}));
    auto failed = resolve_file_link_for_scan(kLinkToken, "5");
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error().text, "pCloud getfilelink failed: " + c.text) << c.name;
    EXPECT_TRUE(test_support::contains_no_secret(failed.error().text, {kLinkToken, kEncodedLinkToken})) << c.name;
    // Each host is asked exactly once: no retry on either.
    EXPECT_EQ(fake().requests().size(), 2u) << c.name;
  }
}

// Stop during a scan: a listing or a getfilelink that the token's host holds back is cut off when the
// scan's flag is set, and the other host is not asked then.
TEST_F(PcloudLink, ACancelCutsTheHeldRequestOffAndAsksNoOtherHost) {
  using namespace std::chrono_literals;
  using Call = std::function<std::optional<Error>(const std::atomic<bool>*)>;
  // Reduces a `Result` of any type to just its error, so both calls fit one signature.
  auto error_of = [](const auto& result) {
    return result ? std::optional<Error>{} : std::optional<Error>{result.error()};
  };
  const std::pair<std::string_view, Call> cases[] = {
      {"/listfolder",
       [&](const std::atomic<bool>* cancel) {
         return error_of(list_pcloud_folder_for_scan(kLinkToken, "0", "R", cancel));
       }},
      {kLinkPath,
       [&](const std::atomic<bool>* cancel) {
         return error_of(resolve_file_link_for_scan(kLinkToken, "5", cancel));
       }},
  };
  for (const auto& [path, call] : cases) {
    fake().reset();
    fake().script(kUsApi, path,
                  json::array({{{"status", 200}, {"json", {{"result", 0}}}, {"delayMs", 120000}}}));
    std::atomic<bool> cancel{false};
    std::promise<std::optional<Error>> answer;
    auto answered = answer.get_future();
    std::thread worker([&] { answer.set_value(call(&cancel)); });
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // Waits until the fake has recorded the request, or 10 s have passed, so the flag is set while
    // the request is held, not before it starts.
    while (fake().requests().empty() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(5ms);
    cancel = true;
    // Ready within 10 s, against a two-minute hold, means the held request was cut off rather than
    // answered.
    const bool ended = answered.wait_for(10s) == std::future_status::ready;
    // The thread is joined before any assertion can return, since it refers to `cancel` and
    // `answer` on this stack.
    worker.join();
    ASSERT_TRUE(ended) << path << ": the call waited for the held answer";
    const auto error = answered.get();
    ASSERT_TRUE(error) << path;
    EXPECT_EQ(error->kind, ErrorKind::cancelled) << path;
    // The cancel also stopped the fallback: the other host got no request.
    EXPECT_EQ(fake().requests().size(), 1u) << path;
  }
}

TEST(PcloudHostNames, PlainHostNames) {
  for (const char* good : {"c1.pcloud.com", "p-def2.pcloud.com", "localhost", "1.2.3.4", "A.B"}) {
    EXPECT_TRUE(is_plain_host_name(good)) << good;
  }
  // A 63-character label is accepted and a 64-character one refused; a 254-character name is
  // refused as well.
  EXPECT_TRUE(is_plain_host_name(std::string(63, 'a') + ".com"));
  EXPECT_FALSE(is_plain_host_name(std::string(64, 'a') + ".com"));
  EXPECT_FALSE(is_plain_host_name(std::string(254, 'a')));
  // Refused: empty, a lone dot, a leading hyphen, an underscore, a bracketed address, bytes
  // outside ASCII, a trailing newline and a '#'.
  for (const char* bad : {"", ".", "-a.com", "a_b.com", "[::1]", "h\xC3\xA9.com", "a.com\n", "a.com#x"}) {
    EXPECT_FALSE(is_plain_host_name(bad)) << bad;
  }
}

// A content host of its own, answering ranges of `content` as a server that honours them.
class PcloudContent : public PcloudLink {
 protected:
  void SetUp() override {
    PcloudLink::SetUp();
    // The handler runs on the server's threads, so the record of what was asked is kept under
    // `mutex_`. httplib answers the Range header from the content set.
    server_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({request.get_header_value("Range"), request.get_header_value("Authorization"),
                         request.target});
      }
      response.set_content(content_, "application/octet-stream");
    });
    server_.start();
    // Sends connections for the content host on port 443 to the local server's port.
    http::testing::add_connect_to(std::string(kContentHost) + ":443:127.0.0.1:" + std::to_string(server_.port()));
    // Trusts both the fake's CA and the local server's, so both the link request and the content
    // reads verify.
    http::testing::set_extra_ca_pem(fake().certificates().ca_text() + certs_.ca_text());
  }
  void TearDown() override {
    // Clearing the HTTP test seams also removes the fake's routing, which is installed again for
    // the next test.
    http::testing::reset();
    fake().install_seams();
  }
  struct Seen {
    std::string range;
    std::string authorization;
    std::string target;
  };
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Each call starts from a clean record and a freshly scripted link. The hash is taken over the
  // file's size, through a reader that resolves the link and reads ranges from the content host.
  Result<std::string> hash(std::string content) {
    content_ = std::move(content);
    {
      std::lock_guard lock(mutex_);
      seen_.clear();
    }
    fake().reset();
    fake().script(kUsApi, kLinkPath, json::array({link_reply({std::string(kContentHost)}, "/cBZx/file%20one.bin")}));
    return chunk_hasher::hash_file_ranges(content_.size(), pcloud_range_reader(kLinkToken, "901"));
  }

  test_support::TempDir dir_;
  test_support::TestCertificates certs_ = test_support::make_test_certificates(dir_.path(), {std::string(kContentHost)});
  test_support::LocalServer server_{certs_};
  std::string content_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// The bytes follow seed + i·131 mod 251, so nearby offsets hold different bytes and a range read
// from the wrong place changes the digest.
std::string pattern(std::size_t size, char seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + (i * 131) % 251);
  return out;
}

TEST_F(PcloudContent, ReadsTheRangesOfTheLinkWithoutTheToken) {
  const struct {
    std::size_t size;
    std::vector<std::string> ranges;
  } cases[] = {
      {1, {"bytes=0-0"}},
      {1048576, {"bytes=0-1048575"}},
      {1048577, {"bytes=0-524287", "bytes=524289-1048576"}},
      {3 * 1048576, {"bytes=0-524287", "bytes=2621440-3145727"}},
  };
  for (const auto& c : cases) {
    const std::string content = pattern(c.size, 'a');
    auto digest = hash(content);
    ASSERT_TRUE(digest) << c.size << ": " << digest.error().text;
    // The digest covers only what was read: the whole content, or the first and last 524288 bytes
    // joined together.
    const std::string fed = c.size <= 1048576 ? content : content.substr(0, 524288) + content.substr(c.size - 524288);
    EXPECT_EQ(*digest, sha256_hex(fed)) << c.size;
    const auto requests = seen();
    ASSERT_EQ(requests.size(), c.ranges.size()) << c.size;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].range, c.ranges[i]) << c.size;
      EXPECT_EQ(requests[i].authorization, "") << c.size;
      // The range requests carry the link's path exactly as given, with its percent-encoding kept.
      EXPECT_EQ(requests[i].target, "/cBZx/file%20one.bin") << c.size;
    }
    EXPECT_EQ(fake().requests(kUsApi, kLinkPath).size(), 1u) << c.size;  // one link serves both ranges
  }
}

TEST_F(PcloudContent, FilesThatDifferOnlyInTheMiddleGetOneDigest) {
  std::string one = pattern(2 * 1048576, 'x');
  std::string two = one;
  // Byte 1048576 of a 2·1048576-byte file falls between the first range (0–524287) and the last
  // (1572864–2097151), so the change is never read.
  two[1048576] ^= 0x55;
  auto first = hash(one);
  auto second = hash(two);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
}

TEST_F(PcloudContent, ThePartialHashOfAPcloudFileReadsItsLink) {
  const std::string content = pattern(1048577, 'k');
  content_ = content;
  fake().script(kEuApi, kLinkPath, json::array({link_reply({std::string(kContentHost)}, "/cBZx/f.bin")}));
  ScanFile file{"901", "f.bin", "", "Root/f.bin", std::nullopt, content.size(), false};
  // The provider key "pcloud" sends the deep-scan hash through this reader; the "EU:::" token
  // makes the link request go to the EU host.
  auto digest = chunk_hasher::compute_partial_hash(file, "pcloud", "EU:::" + kLinkToken);
  ASSERT_TRUE(digest) << digest.error().text;
  EXPECT_EQ(*digest, sha256_hex(content.substr(0, 524288) + content.substr(content.size() - 524288)));
  const auto links = fake().requests(kEuApi, kLinkPath);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]["rawQuery"], "?access_token=" + kEncodedLinkToken + "&fileid=901");

  // The id check also holds on this path: the bad id is refused with the same text as a direct
  // link request.
  file.id = "901&fileid=1";
  auto refused = chunk_hasher::compute_partial_hash(file, "pcloud", kLinkToken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Invalid pCloud file id: 901&fileid=1");
}

TEST_F(PcloudContent, AnEmptyFileIsHashedWithoutARequest) {
  // A zero-size file needs no bytes, so neither getfilelink nor the content host is asked.
  auto digest = hash("");
  ASSERT_TRUE(digest) << digest.error().text;
  EXPECT_EQ(*digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(seen().empty());
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(PcloudContent, AFailedLinkFailsTheHashWithItsText) {
  fake().reset();
  // The token's host gives no usable host, and the other host gives one with a port. The hash
  // fails with the second failure's text and never reaches a content host.
  fake().script(kUsApi, kLinkPath, json::array({link_reply(json::array(), "/p")}));
  fake().script(kEuApi, kLinkPath, json::array({link_reply({"c1.pcloud.com:444"}, "/p")}));
  auto digest = chunk_hasher::hash_file_ranges(10, pcloud_range_reader(kLinkToken, "7"));
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().text, "pCloud getfilelink failed: pCloud getfilelink gave an unusable host");
  EXPECT_TRUE(seen().empty());
}

// The replies a content host can give to one range, as the partial hash checks them: the read caps the
// body at the range's length, and the check takes a 206 of exactly that length, or a 200 only when the
// range is the whole file.
TEST_F(PcloudLink, RangeRepliesAreChecked) {
  // Points the link at the fake's EU host, so each scripted reply stands in for a content host's
  // answer and the request is recorded.
  const FileLink link{std::string(kEuApi), "/content/f.bin"};
  const auto bytes = [](std::size_t n) { return std::string(n, 'q'); };
  const struct {
    const char* name;
    http::ByteRange range;
    json reply;
    bool usable;
  } cases[] = {
      {"206 of the asked length", {0, 9}, {{"status", 206}, {"headers", {{"Content-Range", "bytes 0-9/100"}}}, {"body", bytes(10)}}, true},
      {"206 one byte short", {0, 9}, {{"status", 206}, {"body", bytes(9)}}, false},
      {"206 one byte long", {0, 9}, {{"status", 206}, {"body", bytes(11)}}, false},
      {"200 with the whole file for a part", {0, 9}, {{"status", 200}, {"body", bytes(100)}}, false},
      {"200 with the part's length", {0, 9}, {{"status", 200}, {"body", bytes(10)}}, false},
      {"200 for the whole file", {0, 99}, {{"status", 200}, {"body", bytes(100)}}, true},
      {"206 for the whole file", {0, 99}, {{"status", 206}, {"body", bytes(100)}}, true},
      {"200 short of the whole file", {0, 99}, {{"status", 200}, {"body", bytes(99)}}, false},
      {"200 past the whole file", {0, 99}, {{"status", 200}, {"body", bytes(101)}}, false},
      {"not found", {0, 9}, {{"status", 404}, {"body", ""}}, false},
      {"range not satisfiable", {90, 99}, {{"status", 416}, {"body", ""}}, false},
      {"redirect", {0, 9}, {{"status", 302}, {"headers", {{"Location", "https://api.pcloud.com/x"}}}, {"body", ""}}, false},
  };
  for (const auto& c : cases) {
    fake().reset();
    fake().script(kEuApi, link.path, json::array({c.reply}));
    // The file is 100 bytes long, so a 200 is accepted only for the range 0–99, and then only with
    // exactly 100 bytes.
    auto body = chunk_hasher::checked_range_body(read_pcloud_range(link, c.range), c.range, 100);
    EXPECT_EQ(body.has_value(), c.usable) << c.name << (body ? "" : ": " + body.error().text);
    if (body) {
      EXPECT_EQ(body->size(), c.range.last - c.range.first + 1) << c.name;
    }
    const auto seen = fake().requests(kEuApi, link.path);
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_TRUE(seen[0]["headers"]["authorization"].is_null()) << c.name;
    // The content read adds no query and no Authorization header, so the token never reaches the
    // content host.
    EXPECT_EQ(seen[0]["rawQuery"], "") << c.name;
  }
}

}  // namespace
}  // namespace qd::services::pcloud
