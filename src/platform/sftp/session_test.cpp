#include "platform/sftp/session.h"
#include "platform/sftp/sftp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "platform/ftp/test_peer.h"
#include "test_support.h"

namespace qd::sftp {
namespace {

using namespace std::chrono_literals;
using test_support::env;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr net::Timeouts kShort{2000ms, 200ms};

struct Peer {
  std::string host, user, password, log;
  std::uint16_t port = 0;
  std::string address() const { return host + ":" + std::to_string(port); }
};

std::optional<Peer> sftp_peer() {
  auto host = env("QD_PEER_SFTP_HOST"), port = env("QD_PEER_SFTP_PORT"), user = env("QD_PEER_SFTP_USER"),
       pass = env("QD_PEER_SFTP_PASS"), log = env("QD_PEER_SFTP_LOG");
  if (!host || !port || !user || !pass || !log) return std::nullopt;
  return Peer{*host, *user, *pass, *log, static_cast<std::uint16_t>(std::stoi(*port))};
}

#define REQUIRE_SFTP_PEER(p)                                                                             \
  auto p##_opt = sftp_peer();                                                                            \
  if (!p##_opt) GTEST_SKIP() << "QD_PEER_SFTP_* not set (start the peers with scripts/peers/start-all)"; \
  const Peer& p = *p##_opt

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// How often `needle` occurs in the text of `path`.
std::size_t count_in(const std::string& path, std::string_view needle) {
  const std::string text = read_file(path);
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// What sshd logs when a connection ends.
constexpr std::string_view kDisconnected = "Disconnected from ";

// A user name no other test uses, so its trace in the server's log can only come from this test.
std::string probe_user() {
  std::random_device rd;
  return "qdprobe" + std::to_string(rd()) + std::to_string(rd());
}

TEST(SftpSession, SilentServerTimesOut) {
  test_support::TempDir tmp;
  HostKeyStore store(tmp.path() / "sftp_known_hosts");
  net::testing::Listener silent;
  auto session =
      open_session("127.0.0.1", silent.port(), "bob", "pw-1", store, KeyRecording::after_login, kShort);
  ASSERT_FALSE(session.has_value());
  EXPECT_THAT(session.error().text, StartsWith("[Session(-9)] "));
  EXPECT_THAT(session.error().text, ::testing::EndsWith(": no reply from the server within 200 ms"));
  EXPECT_EQ(session.error().kind, ErrorKind::retryable);
  EXPECT_FALSE(std::filesystem::exists(store.file()));
}

// A wait with a cancel flag ends at the cancel, long before its reply bound: the handshake with a silent
// server, and a directory read on a real server that was stopped (SIGSTOP) mid-session. The session is
// closed at once afterwards, though the server cannot answer its goodbye.
TEST(SftpSession, CancelEndsAWaitAtOnce) {
  constexpr auto kDeadline = 3s;  // a correctness bound, far below the 60 s reply bound
  std::atomic<bool> cancel{false};
  const net::Timeouts cancellable{2000ms, 60000ms, &cancel};
  test_support::TempDir tmp;
  HostKeyStore store(tmp.path() / "sftp_known_hosts");
  net::testing::Listener silent;
  Result<Session> shaken = fail("not run");
  ASSERT_TRUE(net::testing::returns_after_cancel(cancel, [&] {
    shaken = open_session("127.0.0.1", silent.port(), "bob", "pw-1", store, KeyRecording::after_login, cancellable);
  }, kDeadline));
  ASSERT_FALSE(shaken.has_value());
  EXPECT_EQ(shaken.error().kind, ErrorKind::cancelled);
  EXPECT_EQ(shaken.error().text, net::kCancelledText);

  REQUIRE_SFTP_PEER(peer);
  const auto server = net::testing::read_pid_file(std::filesystem::path(peer.log).parent_path() / "pid");
  ASSERT_TRUE(server) << "the SFTP peer's pid file";
  cancel = false;
  auto opened =
      open_session(peer.host, peer.port, peer.user, peer.password, store, KeyRecording::after_login, cancellable);
  ASSERT_TRUE(opened.has_value()) << opened.error().text;
  std::optional<Session> session(std::move(*opened));
  auto started = Sftp::start(*session);
  ASSERT_TRUE(started.has_value()) << started.error().text;
  std::optional<Sftp> sftp(std::move(*started));
  std::optional<net::testing::StoppedProcessTree> stopped(*server);
  ASSERT_GT(stopped->stopped().size(), 1u) << "the listener and the session's own processes";
  std::optional<Error> failure;
  ASSERT_TRUE(net::testing::returns_after_cancel(cancel, [&] {
    auto entries = sftp->read_dir(".");
    if (!entries) failure = entries.error();
    // Closing the subsystem and the session must not wait for the stopped server either.
    sftp.reset();
    session.reset();
  }, kDeadline));
  stopped.reset();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, ErrorKind::cancelled) << failure->text;
}

TEST(SftpSession, TcpFailureIsTheSystemsDescription) {
  test_support::TempDir tmp;
  HostKeyStore store(tmp.path() / "sftp_known_hosts");
  std::uint16_t closed_port;
  { closed_port = net::testing::Listener().port(); }
  auto session =
      open_session("127.0.0.1", closed_port, "bob", "pw-1", store, KeyRecording::after_login, kShort);
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error().text, "Connection refused");
}

TEST(SftpSession, WhenTheFirstKeyIsStoredDependsOnTheMode) {
  REQUIRE_SFTP_PEER(peer);
  const std::string wrong = "wrong-" + peer.password;
  {
    test_support::TempDir tmp;
    HostKeyStore store(tmp.path() / "sftp_known_hosts");
    auto s = open_session(peer.host, peer.port, peer.user, wrong, store, KeyRecording::after_login);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().text, "[Session(-18)] Authentication failed (username/password)");
    EXPECT_EQ(s.error().kind, ErrorKind::permanent);
    EXPECT_TRUE(test_support::contains_no_secret(s.error().text, {wrong, peer.password}));
    EXPECT_FALSE(store.find(peer.address()).value().has_value()) << "a refused check stores nothing";
  }
  {
    test_support::TempDir tmp;
    HostKeyStore store(tmp.path() / "sftp_known_hosts");
    auto s = open_session(peer.host, peer.port, peer.user, wrong, store, KeyRecording::before_login);
    ASSERT_FALSE(s.has_value());
    auto key = store.find(peer.address()).value();
    ASSERT_TRUE(key.has_value()) << "a listing trusts the first key before authenticating";
    EXPECT_EQ(key->type, "ssh-ed25519");
    EXPECT_THAT(key->fingerprint, StartsWith("SHA256:"));
    EXPECT_EQ(key->fingerprint.size(), 7u + 43u);

    auto ok = open_session(peer.host, peer.port, peer.user, peer.password, store, KeyRecording::before_login);
    ASSERT_TRUE(ok.has_value()) << ok.error().text;
    EXPECT_EQ(ok->host_key(), *key);
  }
}

TEST(SftpSession, ChangedKeyIsRefusedBeforeTheUserNameIsSent) {
  REQUIRE_SFTP_PEER(peer);
  test_support::TempDir tmp;
  HostKeyStore store(tmp.path() / "sftp_known_hosts");
  const HostKey old_key{"ssh-ed25519", "SHA256:notTheServersKeyAAAAAAAAAAAAAAAAAAAAAAAAAAAA"};
  ASSERT_TRUE(store.remember(peer.address(), old_key).has_value());

  for (auto mode : {KeyRecording::after_login, KeyRecording::before_login}) {
    const std::string probe = probe_user();
    const std::size_t closed_before = count_in(peer.log, kDisconnected);
    auto s = open_session(peer.host, peer.port, probe, peer.password, store, mode);
    ASSERT_FALSE(s.has_value());
    const std::string& text = s.error().text;
    EXPECT_THAT(text, HasSubstr("The host key of the SFTP server " + peer.address() + " has changed"));
    EXPECT_THAT(text, HasSubstr(store.file().string()));
    EXPECT_TRUE(test_support::contains_no_secret(text, {peer.password}));
    EXPECT_EQ(store.find(peer.address()).value(), old_key) << "the stored key stays";
    // Once the server has logged the end of the connection, it would also have logged any user it was sent.
    ASSERT_TRUE(test_support::wait_until([&] { return count_in(peer.log, kDisconnected) > closed_before; }));
    EXPECT_EQ(read_file(peer.log).find(probe), std::string::npos) << "the user name reached the server";
  }

  // Control: the same probe through an authentication does leave its trace, so the log check means something.
  test_support::TempDir fresh;
  HostKeyStore empty(fresh.path() / "sftp_known_hosts");
  const std::string probe = probe_user();
  ASSERT_FALSE(open_session(peer.host, peer.port, probe, "x", empty, KeyRecording::after_login).has_value());
  EXPECT_TRUE(test_support::wait_until([&] { return read_file(peer.log).find(probe) != std::string::npos; }));
}

}  // namespace
}  // namespace qd::sftp
