#include "platform/http/pool.h"

#include <array>
#include <mutex>
#include <utility>
#include <vector>

namespace qd::http::pool {
namespace {

// The DNS cache every handle uses, behind one mutex per kind of data as libcurl asks. TLS sessions stay with
// their handle (which resumes them on its own reconnects): handing one SSL_SESSION between threads leaves its
// release to OpenSSL's reference counts, which ThreadSanitizer cannot follow, and with connections reused a
// handle seldom needs a second handshake anyway.
class Share {
 public:
  Share() : share_(curl_share_init()) {
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Share::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  CURLSH* get() const { return share_; }

 private:
  static std::mutex* mutex_for(curl_lock_data data, void* user) {
    auto* self = static_cast<Share*>(user);
    const auto index = static_cast<std::size_t>(data);
    return index < self->mutexes_.size() ? &self->mutexes_[index] : nullptr;
  }
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    if (auto* m = mutex_for(data, user)) m->lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    if (auto* m = mutex_for(data, user)) m->unlock();
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

struct Idle {
  std::string key;
  EasyHandle handle;
};

struct Pool {
  Share share;
  std::mutex mutex;
  std::vector<Idle> idle;  // the most recently returned last
};

// Never destroyed: a request may still run on a detached thread while the process exits, and its handle
// refers to the share.
Pool& the_pool() {
  static Pool* pool = new Pool;
  return *pool;
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

EasyHandle take(std::string_view key) {
  Pool& pool = the_pool();
  EasyHandle handle;
  {
    std::lock_guard lock(pool.mutex);
    for (auto it = pool.idle.rbegin(); it != pool.idle.rend(); ++it) {
      if (it->key != key) continue;
      handle = std::move(it->handle);
      pool.idle.erase(std::next(it).base());
      break;
    }
  }
  if (!handle) {
    handle.easy.reset(curl_easy_init());
    handle.multi.reset(curl_multi_init());
    if (!handle) return {};
  }
  // Set on every take: the reset on return clears it with the other options.
  if (pool.share.get()) curl_easy_setopt(handle.get(), CURLOPT_SHARE, pool.share.get());
  return handle;
}

void give_back(std::string key, EasyHandle handle) {
  if (!handle) return;
  // Options (and with them pointers into the finished request) go; connections and TLS sessions stay.
  curl_easy_reset(handle.get());
  Pool& pool = the_pool();
  EasyHandle evicted;
  {
    std::lock_guard lock(pool.mutex);
    pool.idle.push_back(Idle{std::move(key), std::move(handle)});
    if (pool.idle.size() > kMaxIdle) {
      evicted = std::move(pool.idle.front().handle);
      pool.idle.erase(pool.idle.begin());
    }
  }
  // Closed outside the lock: closing a TLS connection writes to its socket.
}

std::string origin_of(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == url.npos) return {};
  std::size_t authority_end = url.find_first_of("/?#", scheme_end + 3);
  if (authority_end == url.npos) authority_end = url.size();
  std::string_view authority = url.substr(scheme_end + 3, authority_end - scheme_end - 3);
  if (const std::size_t at = authority.rfind('@'); at != authority.npos) authority.remove_prefix(at + 1);
  std::string out;
  out.reserve(scheme_end + 3 + authority.size());
  for (char c : url.substr(0, scheme_end)) out += lowered(c);
  out += "://";
  for (char c : authority) out += lowered(c);
  return out;
}

void clear() {
  Pool& pool = the_pool();
  std::vector<Idle> closing;
  {
    std::lock_guard lock(pool.mutex);
    closing.swap(pool.idle);
  }
}

std::size_t idle_count() {
  Pool& pool = the_pool();
  std::lock_guard lock(pool.mutex);
  return pool.idle.size();
}

}  // namespace qd::http::pool
