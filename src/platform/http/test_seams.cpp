// Test builds only: the host map, the extra trusted roots and the loopback guard, read from the environment
// once and adjustable by C++ tests.
#ifdef QD_TEST_SEAMS
#include "platform/http/test_seams.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/http/http.h"
#include "platform/http/pool.h"
#include "platform/http/trust.h"

namespace qd::http::seams {
namespace {

struct State {
  std::mutex mutex;
  bool loaded = false;
  std::vector<std::string> connect_to;
  std::string extra_ca_pem;
  std::shared_ptr<const std::string> ca_file;
  bool loopback_only = false;
  std::uint64_t generation = 0;
};

State& state() {
  static State s;
  return s;
}

std::atomic<std::uint64_t> g_refused{0};
std::atomic<std::uint64_t> g_connections{0};

std::string read_file(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  ok = static_cast<bool>(in) || in.eof();
  return content.str();
}

// libcurl's own default CA file, so the test roots are added to what a release build trusts.
std::string system_ca_path() {
  std::string path = trust::default_ca_file();
  return path.empty() ? "/etc/ssl/certs/ca-certificates.crt" : path;
}

// Writes `bundle` to a fresh private file whose name is unique, so the parsed roots of an earlier bundle
// (trust::Roots) are never taken for it. The file goes when the last request holding it is done.
std::shared_ptr<const std::string> write_bundle(const std::string& bundle) {
  std::string path = (std::filesystem::temp_directory_path() / "qd-test-ca-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    std::fprintf(stderr, "QD_NIMBREL_TEST_CA: cannot write the CA bundle\n");
    return nullptr;
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < bundle.size();) {
    const ssize_t n = ::write(fd, bundle.data() + done, bundle.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok) {
    ::unlink(path.c_str());
    std::fprintf(stderr, "QD_NIMBREL_TEST_CA: cannot write the CA bundle\n");
    return nullptr;
  }
  return std::shared_ptr<const std::string>(new std::string(std::move(path)), [](const std::string* p) {
    ::unlink(p->c_str());
    delete p;
  });
}

void rebuild_bundle(State& s) {
  ++s.generation;
  if (s.extra_ca_pem.empty()) {
    s.ca_file.reset();
    return;
  }
  bool ok = false;
  std::string bundle = read_file(system_ca_path(), ok);
  bundle += "\n";
  bundle += s.extra_ca_pem;
  s.ca_file = write_bundle(bundle);
}

void load_environment(State& s) {
  s.connect_to.clear();
  s.extra_ca_pem.clear();
  s.loopback_only = false;
  if (const char* map = std::getenv("QD_NIMBREL_TEST_CONNECT_TO")) {
    std::string entries = map;
    std::size_t start = 0;
    while (start <= entries.size()) {
      std::size_t comma = entries.find(',', start);
      if (comma == std::string::npos) comma = entries.size();
      std::string entry = entries.substr(start, comma - start);
      if (!entry.empty()) s.connect_to.push_back(entry);
      start = comma + 1;
    }
  }
  if (const char* ca = std::getenv("QD_NIMBREL_TEST_CA"); ca && *ca) {
    bool ok = false;
    s.extra_ca_pem = read_file(ca, ok);
    if (!ok || s.extra_ca_pem.empty()) std::fprintf(stderr, "QD_NIMBREL_TEST_CA: cannot read %s\n", ca);
  }
  if (const char* guard = std::getenv("QD_NIMBREL_TEST_LOOPBACK_ONLY")) s.loopback_only = std::string(guard) == "1";
  rebuild_bundle(s);
  s.loaded = true;
}

State& loaded_state(std::unique_lock<std::mutex>& lock) {
  State& s = state();
  lock = std::unique_lock(s.mutex);
  if (!s.loaded) load_environment(s);
  return s;
}

// A consistent copy of the settings for one request.
Settings current() {
  std::unique_lock<std::mutex> lock;
  State& s = loaded_state(lock);
  return Settings{s.connect_to, s.ca_file, s.loopback_only, s.generation};
}

bool is_loopback(const curl_sockaddr* address) {
  if (address->family == AF_INET && address->addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in in4{};
    std::memcpy(&in4, &address->addr, sizeof in4);
    return (ntohl(in4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address->family == AF_INET6 && address->addrlen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &address->addr, sizeof in6);
    const in6_addr& a = in6.sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace

RequestSeams::RequestSeams() : settings_(current()) {
  for (const auto& entry : settings_.connect_to) {
    curl_slist* grown = curl_slist_append(connect_to_, entry.c_str());
    if (!grown) {
      ready_ = false;
      return;
    }
    connect_to_ = grown;
  }
}

RequestSeams::~RequestSeams() { curl_slist_free_all(connect_to_); }

bool RequestSeams::ready() const { return ready_; }

std::string RequestSeams::pool_key(std::string origin) const {
  return origin + " " + std::to_string(settings_.generation);
}

void RequestSeams::apply(CURL* h) {
  if (connect_to_) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to_);
  if (settings_.loopback_only) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
  }
}

void RequestSeams::after_transfer(CURL* h) const {
  long opened = 0;
  if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK && opened > 0)
    g_connections += static_cast<std::uint64_t>(opened);
}

bool RequestSeams::refused() const { return refused_; }

std::string RequestSeams::ca_file() const { return settings_.ca_file ? *settings_.ca_file : std::string(); }

curl_socket_t RequestSeams::open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* seam = static_cast<RequestSeams*>(user);
  if (!is_loopback(address)) {
    seam->refused_ = true;
    ++g_refused;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace qd::http::seams

namespace qd::http::testing {

void add_connect_to(std::string entry) {
  std::unique_lock<std::mutex> lock;
  auto& s = seams::loaded_state(lock);
  s.connect_to.push_back(std::move(entry));
  ++s.generation;
}

void set_extra_ca_pem(std::string pem) {
  std::unique_lock<std::mutex> lock;
  auto& s = seams::loaded_state(lock);
  s.extra_ca_pem = std::move(pem);
  seams::rebuild_bundle(s);
}

void set_loopback_only(bool on) {
  std::unique_lock<std::mutex> lock;
  auto& s = seams::loaded_state(lock);
  s.loopback_only = on;
  ++s.generation;
}

void reset() {
  {
    auto& s = seams::state();
    std::lock_guard lock(s.mutex);
    seams::load_environment(s);
  }
  pool::clear();  // no connection of an earlier test outlives it
}

void close_idle_connections() {
  pool::clear();
}

std::uint64_t refused_connections() { return seams::g_refused.load(); }

std::uint64_t new_connections() { return seams::g_connections.load(); }

}  // namespace qd::http::testing
#endif
