// The MEGA client against the fake MEGA service (tests/fakes/mega), reached under MEGA's real host names
// through the HTTP layer's test host map and test CA.
#include "platform/mega/client.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "platform/mega/crypto.h"
#include "platform/mega/fake_mega_test_support.h"
#include "test_support.h"

namespace qd::mega {
namespace {

using nlohmann::json;
using qd::test_support::contains_no_secret;
using testing::FakeMega;
using testing::kApiHost;
using testing::kContentHost;

struct Account {
  std::string email;
  std::string password;
};
const Account kV1{"v1.user@example.test", "correct horse v1"};
const Account kV2{"v2.user@example.test", "correct horse v2"};
const Account kColon{"colon@example.test", "pa::ss::word"};
const Account kNoRubbish{"no-rubbish@example.test", "no bin here"};

class MegaClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir();
    const auto certs = test_support::make_test_certificates(dir_->path(), {kApiHost, kContentHost});
    fake_ = new FakeMega(certs, std::string(QD_MEGA_FAKE_DIR) + "/fixtures/accounts.json");
    for (const char* host : {kApiHost, kContentHost}) {
      http::testing::add_connect_to(std::string(host) + ":443:127.0.0.1:" + std::to_string(fake_->port()));
    }
    http::testing::set_extra_ca_pem(certs.ca_text());
  }
  static void TearDownTestSuite() {
    http::testing::reset();
    delete fake_;
    delete dir_;
  }

  static ClientOptions quick_options() {
    ClientOptions options;
    options.retry_waits = {std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
    return options;
  }

  static Client logged_in(const Account& account, ClientOptions options = quick_options()) {
    Client client(std::move(options));
    const auto login = client.login(account.email, account.password);
    EXPECT_TRUE(login) << login.error().text;
    return client;
  }

  static json control(const json& body, std::string_view path = "/__fake/control") {
    http::Request request;
    request.method = body.is_null() ? "GET" : "POST";
    request.url = std::string("https://") + kApiHost + std::string(path);
    if (!body.is_null()) request.body = body.dump();
    const auto reply = http::perform(request);
    EXPECT_TRUE(reply && reply->status == 200);
    return reply ? json::parse(reply->body, nullptr, false) : json();
  }

  static const Node& at(const NodeTree& tree, std::string_view path) {
    const Node* node = tree.cloud_drive();
    std::string_view rest = path;
    while (node && !rest.empty()) {
      if (rest.front() == '/') rest.remove_prefix(1);
      const std::string_view part = rest.substr(0, rest.find('/'));
      rest.remove_prefix(part.size());
      const Node* next = nullptr;
      for (const auto& n : tree.nodes()) {
        if (n.parent == node->handle && n.name == part) next = &n;
      }
      node = next;
    }
    if (!node) throw std::runtime_error("no node at " + std::string(path));
    return *node;
  }

  static std::string download_all(Client& client, const Node& node, Result<void>* outcome = nullptr) {
    std::string content;
    auto done = client.download(node, [&](std::string_view bytes) { content.append(bytes); });
    if (outcome) *outcome = done;
    else EXPECT_TRUE(done) << done.error().text;
    return content;
  }

  static test_support::TempDir* dir_;
  static FakeMega* fake_;
};
test_support::TempDir* MegaClientTest::dir_ = nullptr;
FakeMega* MegaClientTest::fake_ = nullptr;

// The fixture's seeded content: AES-CTR over zeros under the first 16 bytes of SHA-256 of the seed.
std::string seeded(std::string_view seed, std::size_t size) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), digest);
  std::string content(size, '\0');
  EXPECT_TRUE(ctr_apply(std::string(reinterpret_cast<char*>(digest), 16), std::string(8, '\0'), 0, content));
  return content;
}

TEST_F(MegaClientTest, LogsInToBothAccountVersionsAndReadsTheTree) {
  for (const Account& account : {kV1, kV2, kColon}) {
    SCOPED_TRACE(account.email);
    Client client = logged_in(account);
    const auto tree = client.fetch_nodes();
    ASSERT_TRUE(tree) << tree.error().text;
    ASSERT_NE(tree->cloud_drive(), nullptr);
    ASSERT_NE(tree->rubbish_bin(), nullptr);
    EXPECT_FALSE(tree->cloud_drive()->parent);
    for (const auto& node : tree->nodes()) {
      if (node.kind == NodeKind::file || node.kind == NodeKind::folder) {
        EXPECT_FALSE(node.name.empty()) << node.handle;
        EXPECT_NE(tree->find(*node.parent), nullptr);
      }
    }
  }
  Client client = logged_in(kV1);
  const auto tree = client.fetch_nodes();
  ASSERT_TRUE(tree);
  const Node& beach = at(*tree, "/Photos/beach.jpg");
  EXPECT_EQ(beach.kind, NodeKind::file);
  EXPECT_EQ(beach.size, 204800u);
  EXPECT_EQ(beach.modified, 1704067200);  // the file's own time from its fingerprint
  EXPECT_EQ(at(*tree, "/top.txt").modified, 1700000000);  // no fingerprint: the upload time
  EXPECT_EQ(at(*tree, "/Photos/Trip/Deeper").kind, NodeKind::folder);
  EXPECT_EQ(tree->find(beach.handle), &beach);
  EXPECT_EQ(tree->find("nothing"), nullptr);
  int in_bin = 0;
  for (const auto& n : tree->nodes()) in_bin += n.parent == tree->rubbish_bin()->handle;
  EXPECT_EQ(in_bin, 1);
}

TEST_F(MegaClientTest, FileSizesAddUpAcrossTheTree) {
  const std::pair<Account, std::uint64_t> cases[] = {
      {{"empty@example.test", "empty account"}, 0},
      {{"one-gib@example.test", "figures"}, 1ull << 30},
      {{"ten-and-a-half-gib@example.test", "figures"}, 10ull * (1ull << 30) + (1ull << 29)},  // bin included
      {{"thirty-gib@example.test", "figures"}, 30ull << 30},
  };
  for (const auto& [account, bytes] : cases) {
    Client client = logged_in(account);
    const auto tree = client.fetch_nodes();
    ASSERT_TRUE(tree) << tree.error().text;
    std::uint64_t sum = 0;
    for (const auto& n : tree->nodes()) sum += n.kind == NodeKind::file ? n.size : 0;
    EXPECT_EQ(sum, bytes) << account.email;
  }
}

TEST_F(MegaClientTest, RefusedLogInsHaveTheirTextsAndShowNoSecret) {
  const std::tuple<Account, std::string> cases[] = {
      {{kV1.email, "wrong password v1"}, "Wrong e-mail address or password"},
      {{kV2.email, "wrong password v2"}, "Wrong e-mail address or password"},
      {{kColon.email, "pa::ss"}, "Wrong e-mail address or password"},
      {{"nobody@example.test", "whatever"}, "Wrong e-mail address or password"},
      {{"mfa@example.test", "second factor"},
       "This MEGA account asks for a second-factor code, which is not supported (error -26)"},
  };
  for (const auto& [account, text] : cases) {
    Client client(quick_options());
    const auto login = client.login(account.email, account.password);
    ASSERT_FALSE(login) << account.email;
    EXPECT_EQ(login.error().text, text);
    EXPECT_TRUE(contains_no_secret(login.error().text, {account.password}));
    // Without a session nothing else is asked of the service.
    EXPECT_EQ(client.fetch_nodes().error().text, "Not logged in to MEGA");
  }
  // The address is not case-sensitive, as at MEGA.
  Client client(quick_options());
  EXPECT_TRUE(client.login("V1.User@Example.TEST", kV1.password));
}

TEST_F(MegaClientTest, DownloadsDecryptAndVerifyContent) {
  ClientOptions options = quick_options();
  options.download_piece = (1u << 20) + 16;  // several pieces, not on chunk boundaries
  Client client = logged_in(kV1, options);
  const auto tree = client.fetch_nodes();
  ASSERT_TRUE(tree);

  const std::string big = download_all(client, at(*tree, "/big-1.bin"));
  EXPECT_EQ(big, seeded("C", 1 << 20) + seeded("D", 2 << 20));
  const std::string a = download_all(client, at(*tree, "/Photos/beach.jpg"));
  EXPECT_EQ(a, seeded("A", 204800));
  EXPECT_EQ(download_all(client, at(*tree, "/Photos/Trip/beach.jpg")), a);
  EXPECT_NE(download_all(client, at(*tree, "/Photos/sunset.jpg")), a);
  EXPECT_EQ(download_all(client, at(*tree, "/Docs/notes.txt")), "hello mega\n");
  EXPECT_EQ(download_all(client, at(*tree, "/Docs/empty-1.txt")), "");

  // Ranged reads: the first MiB of two files that differ only after it, a range from mid-block, clipping.
  const auto head1 = client.read_range(at(*tree, "/big-1.bin"), 0, 1 << 20);
  const auto head2 = client.read_range(at(*tree, "/big-2.bin"), 0, 1 << 20);
  ASSERT_TRUE(head1 && head2);
  EXPECT_EQ(*head1, *head2);
  EXPECT_EQ(*head1, big.substr(0, 1 << 20));
  EXPECT_EQ(client.read_range(at(*tree, "/big-1.bin"), 1000001, 3000).value(), big.substr(1000001, 3000));
  EXPECT_EQ(client.read_range(at(*tree, "/Docs/notes.txt"), 6, 100).value(), "mega\n");
  EXPECT_EQ(client.read_range(at(*tree, "/Docs/notes.txt"), 50, 10).value(), "");

  // A folder has no content.
  EXPECT_EQ(client.read_range(at(*tree, "/Photos"), 0, 10).error().text, "This MEGA file cannot be decrypted");
}

TEST_F(MegaClientTest, TamperedCutOffAndOverQuotaDownloadsFail) {
  Client client = logged_in(kV2);
  const auto tree = client.fetch_nodes();
  ASSERT_TRUE(tree);
  std::vector<std::string> texts;

  Result<void> outcome;
  download_all(client, at(*tree, "/Faults/tampered.bin"), &outcome);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text, "MEGA file failed its integrity check (MAC mismatch)");
  texts.push_back(outcome.error().text);
  // The whole file as one range is verified as well; a part of it cannot be.
  EXPECT_FALSE(client.read_range(at(*tree, "/Faults/tampered.bin"), 0, 5000));
  EXPECT_TRUE(client.read_range(at(*tree, "/Faults/tampered.bin"), 0, 4000));

  for (const char* path : {"/Faults/cut-1.bin", "/Faults/cut-2.bin"}) {
    const auto cut = client.read_range(at(*tree, path), 0, 1 << 20);
    ASSERT_FALSE(cut) << path;
    EXPECT_EQ(cut.error().text, "MEGA download ended early: the connection closed before the content was complete");
    texts.push_back(cut.error().text);
  }

  const auto over = client.read_range(at(*tree, "/Faults/over-quota.bin"), 0, 100);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, "MEGA bandwidth limit reached (HTTP 509): the transfer quota is used up");
  texts.push_back(over.error().text);

  control({{"bandwidth", "exceeded"}, {"email", kV2.email}});
  const auto any = client.read_range(at(*tree, "/readme.txt"), 0, 100);
  control({{"bandwidth", "ok"}});
  ASSERT_FALSE(any);
  EXPECT_NE(any.error().text.find("509"), std::string::npos);
  EXPECT_EQ(client.read_range(at(*tree, "/readme.txt"), 0, 100).value(), "version two account\n");

  for (const auto& text : texts) {
    EXPECT_TRUE(contains_no_secret(text, {kV2.password, "/dl/", kContentHost, "userstorage"})) << text;
  }
}

TEST_F(MegaClientTest, MovesToTheRubbishBinAndDeletes) {
  {
    Client client = logged_in(kV2);
    auto tree = client.fetch_nodes();
    ASSERT_TRUE(tree);
    const std::string handle = at(*tree, "/Music/song (1).mp3").handle;
    const std::string bin = tree->rubbish_bin()->handle;
    ASSERT_TRUE(client.move(handle, bin));
    tree = client.fetch_nodes();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->find(handle)->parent, bin);
    // A handle the account does not hold, and a move under a file, are refused with the service's word.
    EXPECT_EQ(client.move("AAAAAAAA", bin).error().text, "MEGA item not found (error -9)");
    EXPECT_EQ(client.move(at(*tree, "/readme.txt").handle, at(*tree, "/Music/song.mp3").handle).error().text,
              "MEGA refused access to this item (error -11)");
  }
  Client client = logged_in(kNoRubbish);
  auto tree = client.fetch_nodes();
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->rubbish_bin(), nullptr);
  const std::string handle = at(*tree, "/gone.txt").handle;
  ASSERT_TRUE(client.remove(handle));
  tree = client.fetch_nodes();
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->find(handle), nullptr);
  const auto again = client.remove(handle);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::not_found);
}

TEST_F(MegaClientTest, TryAgainIsRetriedWithTheSameSequenceNumberThenGivenUp) {
  Client client = logged_in(kColon);
  control({{"clear_requests", true}, {"eagain", 2}});
  const std::uint64_t sequence = client.next_sequence();
  ASSERT_TRUE(client.fetch_nodes());
  EXPECT_EQ(client.next_sequence(), sequence + 1);
  ASSERT_TRUE(client.fetch_nodes());
  const auto seen = control(nullptr, "/__fake/requests");
  std::vector<std::string> ids;
  for (const auto& r : seen) {
    if (r["commands"] == json::array({"f"})) ids.push_back(r["id"].get<std::string>());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{std::to_string(sequence), std::to_string(sequence),
                                           std::to_string(sequence), std::to_string(sequence + 1)}));

  // Busy for longer than the retries last: one attempt plus three retries, then the busy text.
  control({{"clear_requests", true}, {"eagain", 10}});
  const auto busy = client.fetch_nodes();
  const auto attempts = control(nullptr, "/__fake/requests").size();
  control({{"eagain", 0}});
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text, "MEGA is busy; try again later (error -3)");
  EXPECT_EQ(busy.error().kind, ErrorKind::retryable);
  EXPECT_EQ(attempts, 4u);
}

TEST_F(MegaClientTest, HostileRepliesAreBounded) {
  ClientOptions few_nodes = quick_options();
  few_nodes.max_nodes = 3;
  Client client = logged_in(kV1, few_nodes);
  EXPECT_EQ(client.fetch_nodes().error().text,
            "The MEGA account holds more than 3 files and folders, more than can be read");

  ClientOptions small_body = quick_options();
  small_body.max_tree_bytes = 200;
  Client capped = logged_in(kV1, small_body);
  const auto tree = capped.fetch_nodes();
  ASSERT_FALSE(tree);
  EXPECT_TRUE(contains_no_secret(tree.error().text, {"sid="}));

  std::atomic<bool> cancel{true};
  ClientOptions cancelled = quick_options();
  cancelled.cancel = &cancel;
  Client stopped(cancelled);
  EXPECT_EQ(stopped.login(kV1.email, kV1.password).error().kind, ErrorKind::cancelled);
}

}  // namespace
}  // namespace qd::mega
