/*
 * Test helpers built on POSIX calls and cpp-httplib. TempDir wraps mkdtemp, and
 * make_test_certificates runs the make-test-ca script and waits for it. LocalServer runs an
 * httplib server on its own thread, and TlsRelay combines a TempDir, certificates and a
 * LocalServer into a forwarding proxy. RecordingServer reads raw requests on one thread, guarded
 * by a mutex, and is stopped through a wake pipe. wait_until is the shared polling primitive that
 * start() relies on.
 */
#include "test_support.h"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>

// posix_spawn is given this environment, so the script inherits the test's variables.
extern char** environ;

namespace qd::test_support {

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qd-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // `done` is checked before the deadline, so it runs at least once even with a zero deadline;
  // with 5 ms sleeps, the default 20 s allows about 4000 checks.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string TestCertificates::ca_text() const {
  std::ifstream in(ca_pem);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TestCertificates make_test_certificates(const std::filesystem::path& dir, const std::vector<std::string>& hosts) {
  const std::string script = std::string(QD_TEST_SUPPORT_DIR) + "/make-test-ca";
  std::vector<std::string> args{script, dir.string()};
  args.insert(args.end(), hosts.begin(), hosts.end());
  std::vector<char*> argv;
  // posix_spawn takes mutable char pointers; `args` must outlive the call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, script.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot run make-test-ca");
  }
  int status = 0;
  // Repeats waitpid until it succeeds, so an interrupted wait is retried.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A non-zero exit code and death by a signal are both failures.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("make-test-ca failed");
  return TestCertificates{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

// A kept-alive connection that the client's pool still holds makes stop() wait out the keep-alive time-out.
LocalServer::LocalServer() : server_(std::make_unique<httplib::Server>()) { server_->set_keep_alive_timeout(1); }

LocalServer::LocalServer(const TestCertificates& certs)
    : server_(std::make_unique<httplib::SSLServer>(certs.server_pem.c_str(), certs.server_key.c_str())),
      tls_(true) {
  // is_valid is false when the certificate or key did not load.
  if (!server_->is_valid()) throw std::runtime_error("the TLS server cannot load its certificate");
  server_->set_keep_alive_timeout(1);
}

LocalServer::~LocalServer() {
  // stop() makes listen_after_bind return, which lets the join finish.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LocalServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  // Handlers must already be registered on server(), since the listen loop begins here.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits until the server is listening, so a test's first request is not refused.
  if (!wait_until([this] { return server_->is_running(); })) throw std::runtime_error("the server did not start");
}

std::string LocalServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

RecordingServer::RecordingServer(std::string reply) : reply_(std::move(reply)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays zero, so the kernel picks a free one, which getsockname reads back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot open the recording server");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RecordingServer::~RecordingServer() {
  const char stop = 1;
  // The wake byte makes every poll in serve() return, so serve() exits and the join cannot hang.
  [[maybe_unused]] auto ignored = ::write(wake_[1], &stop, 1);
  thread_.join();
  // Closes connections still held, such as those left open by an empty reply.
  for (int fd : open_fds_) ::close(fd);
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string RecordingServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> RecordingServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy under the lock, because serve() appends from its own thread.
  return requests_;
}

std::size_t RecordingServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void RecordingServer::serve() {
  // One connection at a time is enough for the tests; each is read to the end of its request.
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // A wake request wins over a pending connection.
    if (fds[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
      // Recorded so that the destructor can close it if serve() returns while holding it.
      open_fds_.push_back(fd);
    }
    std::string data;
    std::size_t need = std::string::npos;
    char buf[4096];
    for (;;) {
      // `need` is the header length plus 4 plus Content-Length; headers ending at 100 with a
      // length of 20 give 124.
      if (need != std::string::npos && data.size() >= need) break;
      pollfd rd[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(rd, 2, -1) < 0) continue;
      if (rd[1].revents) return;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      // End of file or a read error ends the request, and whatever arrived is still recorded.
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      const std::size_t end = data.find("\r\n\r\n");
      if (need == std::string::npos && end != std::string::npos) {
        std::size_t length = 0;
        std::string head = data.substr(0, end);
        // Lowercasing makes the header match case-insensitive, and the leading "\r\n" keeps the
        // request line out of the match; 17 is the length of that pattern. A missing header means
        // no body.
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
          length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
        }
        need = end + 4 + length;
      }
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(data);
    }
    // The descriptor stays in open_fds_ for the destructor.
    if (reply_.empty()) continue;  // stay silent: the connection is kept open until destruction
    // All of it, however large; a client that hung up early must not raise SIGPIPE in the test process.
    for (std::size_t sent = 0; sent < reply_.size();) {
      const ssize_t n = ::send(fd, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    std::lock_guard lock(mutex_);
    ::close(fd);
    // Removes this connection's descriptor, the last one pushed.
    open_fds_.pop_back();
  }
}

// dir_ is declared before certs_, and certs_ before server_, so the files exist before the TLS
// server loads them.
TlsRelay::TlsRelay(const std::string& host, std::string origin)
    : host_(host),
      origin_(std::move(origin)),
      certs_(make_test_certificates(dir_.path(), {host})),
      server_(certs_) {
  auto forward = [this](const httplib::Request& request, httplib::Response& response) {
    httplib::Client peer(origin_);
    httplib::Headers headers;
    for (const auto& [name, value] : request.headers) {
      // Drops the pseudo-headers httplib adds for the socket addresses, so they never reach the
      // origin.
      if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
        headers.emplace(name, value);
      }
    }
    httplib::Request out;
    out.method = request.method;
    // `target` keeps the query string.
    out.path = request.target;
    out.headers = headers;
    out.body = request.body;
    auto reply = peer.send(out);
    if (!reply) {
      // 502 when the origin cannot be reached.
      response.status = 502;
      return;
    }
    response.status = reply->status;
    for (const auto& [name, value] : reply->headers) {
      // Framing headers are left out, so the relay's own response framing applies.
      if (name != "Content-Length" && name != "Transfer-Encoding" && name != "Connection") {
        response.headers.emplace(name, value);
      }
    }
    response.body = reply->body;
  };
  auto& s = server_.server();
  s.Get(".*", forward);
  s.Put(".*", forward);
  s.Post(".*", forward);
  s.Delete(".*", forward);
  s.Options(".*", forward);
  // Started only after every handler is registered.
  server_.start();
}

std::string TlsRelay::connect_to_entry() const {
  return host_ + ":443:127.0.0.1:" + std::to_string(server_.port());
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

::testing::AssertionResult contains_no_secret(std::string_view text, const std::vector<std::string>& secrets) {
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    // Empty secrets are skipped, since an empty string occurs in any text.
    if (!secrets[i].empty() && text.find(secrets[i]) != text.npos) {
      return ::testing::AssertionFailure() << "the text contains secret #" << i << " (text not shown)";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qd::test_support
