#include "platform/ftp/ftp_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>

#include "platform/ftp/test_peer.h"
#include "test_support.h"

namespace qd::ftp {
namespace {

using net::testing::Listener;
using net::testing::ScriptedPeer;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr net::Timeouts kShort{2000ms, 200ms};

struct GreetingCase {
  const char* name;
  std::string greeting;
  std::optional<std::string> error;  // nullopt: the connection opens
  ErrorKind kind = ErrorKind::permanent;
};

TEST(FtpClient, GreetingMustBe220) {
  const GreetingCase cases[] = {
      {"ready", "220 Service ready\r\n", std::nullopt},
      {"bare LF and no text", "220\n", std::nullopt},
      {"multi-line", "220-Welcome\r\n220-second line\r\nfree text\r\n220 ready\r\n", std::nullopt},
      {"busy", "421 Too many users\r\n", "Invalid response: [421] Too many users", ErrorKind::retryable},
      {"refused", "530 Not allowed\r\n", "Invalid response: [530] Not allowed"},
      {"no code", "hello\r\n", "Response contains an invalid syntax"},
      {"code glued to text", "220x\r\n", "Response contains an invalid syntax"},
      {"endless line", "220 " + std::string(9000, 'x'), "Response contains an invalid syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer({c.greeting});
    auto connection = Connection::open("127.0.0.1", peer.port(), kShort);
    if (!c.error) {
      EXPECT_TRUE(connection.has_value()) << connection.error().text;
      continue;
    }
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().text, *c.error);
    EXPECT_EQ(connection.error().kind, c.kind);
  }
}

TEST(FtpClient, LoginSendsPassOnlyWhenAsked) {
  {
    ScriptedPeer peer({"220 ready\r\n", "<", "331 Password required\r\n", "<", "230 Logged in\r\n"});
    auto session = open_session("127.0.0.1", peer.port(), "bob", "pw-1", kShort);
    ASSERT_TRUE(session.has_value()) << session.error().text;
    EXPECT_THAT(peer.received(), ElementsAre("USER bob", "PASS pw-1"));
  }
  {
    ScriptedPeer peer({"220 ready\r\n", "<", "230 No password needed\r\n"});
    auto session = open_session("127.0.0.1", peer.port(), "anon", "pw-2", kShort);
    ASSERT_TRUE(session.has_value()) << session.error().text;
    EXPECT_THAT(peer.received(), ElementsAre("USER anon"));
  }
}

TEST(FtpClient, RefusedLoginQuotesTheReplyButNotThePassword) {
  const std::string password = "pw-secret-9";
  {
    ScriptedPeer peer({"220 ready\r\n", "<", "331 Password required\r\n", "<", "530 Login incorrect.\r\n"});
    auto session = open_session("127.0.0.1", peer.port(), "bob", password, kShort);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error().text, "Invalid response: [530] Login incorrect.");
    EXPECT_EQ(session.error().kind, ErrorKind::permanent);
    EXPECT_TRUE(test_support::contains_no_secret(session.error().text, {password}));
  }
  {
    ScriptedPeer peer({"220 ready\r\n", "<", "530-Login refused\r\n530 try later\r\n"});
    auto session = open_session("127.0.0.1", peer.port(), "bob", password, kShort);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error().text, "Invalid response: [530] Login refused\ntry later");
  }
}

TEST(FtpClient, LineBreaksInNamesAreRefusedBeforeSending) {
  ScriptedPeer peer({"220 ready\r\n", "<", "200 NOOP ok\r\n"});
  auto connection = Connection::open("127.0.0.1", peer.port(), kShort);
  ASSERT_TRUE(connection.has_value()) << connection.error().text;
  for (const char* user : {"bob\r\nDELE a.txt", "bob\nx", "bob\rx"}) {
    auto in = connection->login(user, "pw");
    ASSERT_FALSE(in.has_value());
    EXPECT_EQ(in.error().text, "Invalid command: a name or value contains a line break");
  }
  ASSERT_TRUE(connection->expect("NOOP", {200}).has_value());
  EXPECT_THAT(peer.received(), ElementsAre("NOOP"));
}

TEST(FtpClient, SilentServerTimesOut) {
  Listener silent;  // the kernel accepts; nobody ever answers
  auto connection = Connection::open("127.0.0.1", silent.port(), kShort);
  ASSERT_FALSE(connection.has_value());
  EXPECT_EQ(connection.error().text, "Connection error: no reply from the server within 200 ms");
  EXPECT_EQ(connection.error().kind, ErrorKind::retryable);

  ScriptedPeer mute_after_greeting({"220 ready\r\n"});
  auto session = open_session("127.0.0.1", mute_after_greeting.port(), "bob", "pw-3", kShort);
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error().text, "Connection error: no reply from the server within 200 ms");
}

// A wait with a cancel flag ends at the cancel, long before its reply bound: the greeting of a silent
// server, a reply and a name list of a real server that was stopped (SIGSTOP) mid-session.
TEST(FtpClient, CancelEndsAWaitAtOnce) {
  constexpr auto kDeadline = 3s;  // a correctness bound, far below the 60 s reply bound
  std::atomic<bool> cancel{false};
  const net::Timeouts cancellable{2000ms, 60000ms, &cancel};
  Listener silent;
  Result<Connection> greeted = fail("not run");
  ASSERT_TRUE(net::testing::returns_after_cancel(
      cancel, [&] { greeted = Connection::open("127.0.0.1", silent.port(), cancellable); }, kDeadline));
  ASSERT_FALSE(greeted.has_value());
  EXPECT_EQ(greeted.error().kind, ErrorKind::cancelled);
  EXPECT_EQ(greeted.error().text, "Connection error: the operation was cancelled");

  auto host = test_support::env("QD_PEER_FTP_HOST"), port = test_support::env("QD_PEER_FTP_PORT"),
       user = test_support::env("QD_PEER_FTP_USER"), pass = test_support::env("QD_PEER_FTP_PASS"),
       root = test_support::env("QD_PEER_FTP_ROOT");
  if (!host || !port || !user || !pass || !root) GTEST_SKIP() << "QD_PEER_FTP_* not set (scripts/peers)";
  const auto server = net::testing::read_pid_file(std::filesystem::path(*root).parent_path() / "pid");
  ASSERT_TRUE(server) << "the FTP peer's pid file";
  for (bool list : {false, true}) {
    SCOPED_TRACE(list ? "name list" : "reply");
    cancel = false;
    auto session = open_session(*host, static_cast<std::uint16_t>(std::stoi(*port)), *user, *pass, cancellable);
    ASSERT_TRUE(session.has_value()) << session.error().text;
    net::testing::StoppedProcessTree stopped(*server);
    ASSERT_GT(stopped.stopped().size(), 1u) << "the listener and the session's own process";
    std::optional<Error> failure;
    ASSERT_TRUE(net::testing::returns_after_cancel(
        cancel,
        [&] {
          if (list) {
            auto names = session->list_names();
            if (!names) failure = names.error();
          } else {
            auto folder = session->current_folder();
            if (!folder) failure = folder.error();
          }
        },
        kDeadline));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, ErrorKind::cancelled) << failure->text;
  }
}

TEST(FtpClient, ConnectTimeOutAndRefusal) {
  // A full accept queue drops further handshakes, so the connect itself hangs.
  Listener full(0);
  std::vector<net::Socket> fillers;
  for (int i = 0; i < 3; ++i) {
    net::Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(full.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(std::move(s));
  }
  auto hung = Connection::open("127.0.0.1", full.port(), {300ms, 200ms});
  ASSERT_FALSE(hung.has_value());
  EXPECT_EQ(hung.error().text, "Connection error: connection to 127.0.0.1:" + std::to_string(full.port()) +
                                   " timed out after 300 ms");

  std::uint16_t closed_port;
  { closed_port = Listener().port(); }
  auto refused = Connection::open("127.0.0.1", closed_port, kShort);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "Connection error: Connection refused");
  EXPECT_EQ(refused.error().kind, ErrorKind::retryable);

  auto unknown = Connection::open("no-such-host.invalid", 21, kShort);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_THAT(unknown.error().text,
              ::testing::StartsWith("Connection error: failed to look up address information: "));
}

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" for `port`, announcing `host` (dotted, as h1,h2,h3,h4).
std::string pasv_reply(std::string_view host, std::uint16_t port) {
  std::string h(host);
  std::replace(h.begin(), h.end(), '.', ',');
  return "227 Entering Passive Mode (" + h + "," + std::to_string(port / 256) + "," +
         std::to_string(port % 256) + ")\r\n";
}

// The control script up to a logged-in session, then `rest`.
std::vector<std::string> logged_in(std::vector<std::string> rest) {
  std::vector<std::string> script = {"220 ready\r\n", "<", "230 Logged in\r\n"};
  script.insert(script.end(), rest.begin(), rest.end());
  return script;
}

TEST(FtpClient, PassivePortIsReadFromAnyReplyForm) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"Entering Passive Mode (127,0,0,1,118,24)", 118 * 256 + 24},
      {"Entering Passive Mode 10,1,2,3,0,21", 21},
      {"PASV OK (127,0,0,1,118,197)", 118 * 256 + 197},
      {"=192,168,0,1,255,255", 65535},
      {"Ready 1,2 then (1,2,3,4,5,6)", 5 * 256 + 6},
      {"Entering Passive Mode (127,0,0,1,0,0)", std::nullopt},
      {"Entering Passive Mode (127,0,0,1,256,1)", std::nullopt},
      {"Entering Passive Mode (127,0,0,1,1)", std::nullopt},
      {"Entering Passive Mode (1270,0,0,1,1,1)", std::nullopt},
      {"no numbers", std::nullopt},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(passive_port(text), port) << text;
}

TEST(FtpClient, QuotedFolderUndoesDoubledQuotes) {
  EXPECT_EQ(quoted_folder("\"/\" is your current location"), "/");
  EXPECT_EQ(quoted_folder("\"/a \"\"b\"\"/c\" is current"), "/a \"b\"/c");
  EXPECT_EQ(quoted_folder("\"/t/a\""), "/t/a");
  EXPECT_EQ(quoted_folder("no quotes here"), std::nullopt);
  EXPECT_EQ(quoted_folder("\"/never closed"), std::nullopt);
}

TEST(FtpClient, NameListGoesToTheControlPeersAddressWhateverPasvAnnounces) {
  // The data peer listens on 127.0.0.1 only: following the announced 127.0.0.2 would be refused.
  ScriptedPeer data({"a.txt\r\nb c+#%.txt\r\n\r\n\xc3\xa9t\xc3\xa9.txt\nlast"},
                    net::testing::AfterScript::close);
  ScriptedPeer control(logged_in(
      {"<", pasv_reply("127.0.0.2", data.port()), "<", "150 Here comes the listing\r\n", "226 Done\r\n"}));
  auto connection = open_session("127.0.0.1", control.port(), "bob", "pw", kShort);
  ASSERT_TRUE(connection.has_value()) << connection.error().text;
  auto names = connection->list_names();
  ASSERT_TRUE(names.has_value()) << names.error().text;
  ASSERT_TRUE(names->has_value());
  EXPECT_THAT(**names, ElementsAre("a.txt", "b c+#%.txt", "\xc3\xa9t\xc3\xa9.txt", "last"));
  EXPECT_THAT(control.received(), ElementsAre("USER bob", "PASV", "NLST"));
}

TEST(FtpClient, NameListRefusalsAndFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> after_pasv;  // control lines after the PASV request; "" = PASV itself refused
    std::optional<std::string> error;     // nullopt: a refusal (no list)
  };
  const Case cases[] = {
      {"NLST refused", {"<", "550 No files found\r\n"}, std::nullopt},
      {"transfer aborted", {"<", "150 Here it comes\r\n", "426 Transfer aborted\r\n"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer data({}, net::testing::AfterScript::close);
    std::vector<std::string> rest = {"<", pasv_reply("127.0.0.1", data.port())};
    rest.insert(rest.end(), c.after_pasv.begin(), c.after_pasv.end());
    ScriptedPeer control(logged_in(rest));
    auto connection = open_session("127.0.0.1", control.port(), "bob", "pw", kShort);
    ASSERT_TRUE(connection.has_value()) << connection.error().text;
    auto names = connection->list_names();
    ASSERT_TRUE(names.has_value()) << names.error().text;
    EXPECT_FALSE(names->has_value());
  }
  {
    SCOPED_TRACE("PASV refused");
    ScriptedPeer control(logged_in({"<", "502 PASV not implemented\r\n"}));
    auto connection = open_session("127.0.0.1", control.port(), "bob", "pw", kShort);
    ASSERT_TRUE(connection.has_value()) << connection.error().text;
    auto names = connection->list_names();
    ASSERT_TRUE(names.has_value()) << names.error().text;
    EXPECT_FALSE(names->has_value());
    EXPECT_THAT(control.received(), ElementsAre("USER bob", "PASV"));
  }
  {
    SCOPED_TRACE("unusable address");
    ScriptedPeer control(logged_in({"<", "227 Entering Passive Mode (127,0,0,1)\r\n"}));
    auto connection = open_session("127.0.0.1", control.port(), "bob", "pw", kShort);
    ASSERT_TRUE(connection.has_value()) << connection.error().text;
    auto names = connection->list_names();
    ASSERT_FALSE(names.has_value());
    EXPECT_EQ(names.error().text, "Invalid address: [227] Entering Passive Mode (127,0,0,1)");
  }
  {
    SCOPED_TRACE("data port closed");
    std::uint16_t closed_port;
    { closed_port = Listener().port(); }
    ScriptedPeer control(logged_in({"<", pasv_reply("127.0.0.1", closed_port)}));
    auto connection = open_session("127.0.0.1", control.port(), "bob", "pw", kShort);
    ASSERT_TRUE(connection.has_value()) << connection.error().text;
    auto names = connection->list_names();
    ASSERT_FALSE(names.has_value());
    EXPECT_EQ(names.error().text, "Connection error: Connection refused");
  }
  {
    SCOPED_TRACE("data connection falls silent");
    ScriptedPeer silent_data({});  // accepts, sends nothing, never closes
    ScriptedPeer control(logged_in({"<", pasv_reply("127.0.0.1", silent_data.port()), "<", "150 ok\r\n"}));
    auto connection = open_session("127.0.0.1", control.port(), "bob", "pw", kShort);
    ASSERT_TRUE(connection.has_value()) << connection.error().text;
    auto names = connection->list_names();
    ASSERT_FALSE(names.has_value());
    EXPECT_EQ(names.error().text, "Connection error: no reply from the server within 200 ms");
  }
}

TEST(FtpClient, SizeFolderAndDeleteReplies) {
  ScriptedPeer control(logged_in({"<", "213 21\r\n",
                                  "<", "213 18446744073709551615\r\n",
                                  "<", "213 18446744073709551616\r\n",
                                  "<", "550 I can only retrieve regular files\r\n",
                                  "<", "213 12 bytes\r\n",
                                  "<", "257 \"/t/a\" is your current location\r\n",
                                  "<", "250 OK. Current directory is /t/a\r\n",
                                  "<", "550 Can't change directory\r\n",
                                  "<", "250 Deleted a.txt\r\n",
                                  "<", "550 Could not delete b.txt\r\n"}));
  auto c = open_session("127.0.0.1", control.port(), "bob", "pw", kShort);
  ASSERT_TRUE(c.has_value()) << c.error().text;
  EXPECT_EQ(c->size("a.txt").value(), 21u);
  EXPECT_EQ(c->size("big").value(), UINT64_MAX);
  EXPECT_EQ(c->size("too big").value(), std::nullopt);
  EXPECT_EQ(c->size("dir").value(), std::nullopt);
  EXPECT_EQ(c->size("words").value(), std::nullopt);
  EXPECT_EQ(c->current_folder().value(), "/t/a");
  EXPECT_TRUE(c->change_folder("/t/a").has_value());
  auto cwd = c->change_folder("/t/nope");
  ASSERT_FALSE(cwd.has_value());
  EXPECT_EQ(cwd.error().text, "Invalid response: [550] Can't change directory");
  EXPECT_TRUE(c->remove("a.txt").has_value());
  auto gone = c->remove("b.txt");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().text, "Invalid response: [550] Could not delete b.txt");
  EXPECT_THAT(control.received(),
              ElementsAre("USER bob", "SIZE a.txt", "SIZE big", "SIZE too big", "SIZE dir", "SIZE words",
                          "PWD", "CWD /t/a", "CWD /t/nope", "DELE a.txt", "DELE b.txt"));
}

TEST(FtpClient, DescribesBounds) {
  EXPECT_EQ(net::describe(15000ms), "15 s");
  EXPECT_EQ(net::describe(30000ms), "30 s");
  EXPECT_EQ(net::describe(250ms), "250 ms");
}

}  // namespace
}  // namespace qd::ftp
