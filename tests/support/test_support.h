#pragma once
// Helpers for the C++ tests: temporary folders, condition waits, test certificates, loopback HTTP(S)
// servers, peer settings from the environment and the "no secret in this text" check.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace qd::test_support {

// A fresh folder under the system temporary folder, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Polls until `done` holds or `deadline` has passed; returns whether it held.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds deadline = std::chrono::seconds(20));

// A test CA and one server certificate for the given host names (or IP addresses), made with openssl by
// tests/support/make-test-ca. Throws std::runtime_error when openssl fails.
struct TestCertificates {
  std::filesystem::path ca_pem;
  std::filesystem::path server_pem;
  std::filesystem::path server_key;
  std::string ca_text() const;  // the PEM text of the CA
};
TestCertificates make_test_certificates(const std::filesystem::path& dir, const std::vector<std::string>& hosts);

// A cpp-httplib server bound to 127.0.0.1 on a free port, served from its own thread. Register the
// handlers on server() before start(); the destructor stops and joins.
class LocalServer {
 public:
  LocalServer();                                          // plain HTTP
  explicit LocalServer(const TestCertificates& certs);    // HTTPS with the server certificate
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& server() { return *server_; }
  void start();  // throws std::runtime_error when it cannot bind or does not come up
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (https for a TLS server).
  std::string url(std::string_view path = "/") const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
};

// An HTTPS server for a product host name (for example "devstoreaccount1.blob.core.windows.net") that
// hands every GET, HEAD, PUT, POST and DELETE on to a loopback peer at `origin` ("http://127.0.0.1:PORT")
// with its target, headers and body unchanged, and hands the reply back. Its certificate comes from a
// test CA of its own; point the HTTP seams at it with connect_to_entry() and ca_text().
class TlsRelay {
 public:
  TlsRelay(const std::string& host, std::string origin);
  std::string connect_to_entry() const;  // "host:443:127.0.0.1:PORT"
  std::string ca_text() const { return certs_.ca_text(); }

 private:
  TempDir dir_;
  std::string host_;
  std::string origin_;
  TestCertificates certs_;
  LocalServer server_;
};

// A bare TCP server on 127.0.0.1 that records every request byte for byte (headers up to the blank line,
// then Content-Length bytes of body) and answers each with `reply`. With an empty reply it accepts, reads and
// then stays silent until destroyed: the "server that never answers" of time-out tests (FTP, SFTP, HTTP).
class RecordingServer {
 public:
  explicit RecordingServer(std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;
  std::vector<std::string> requests() const;  // in arrival order
  std::size_t connections() const;            // accepted so far

 private:
  void serve();
  std::string reply_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> open_fds_;
  std::size_t connections_ = 0;
  std::thread thread_;
};

// The value of an environment variable, or nullopt when it is unset or empty.
std::optional<std::string> env(const char* name);

// Fails when any of `secrets` occurs in `text`; the message names only the secret's index, never the text.
::testing::AssertionResult contains_no_secret(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace qd::test_support
