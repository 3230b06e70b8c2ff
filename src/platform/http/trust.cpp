#include "platform/http/trust.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <utility>

namespace qd::http::trust {
namespace {

// What tells one version of a CA file from another: its name and what stat says of it.
struct FileVersion {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileVersion& other) const {
    return path == other.path && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

std::optional<FileVersion> version_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileVersion{path, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// The store parsed last; requests of other files parse theirs and take its place.
struct Cache {
  std::mutex mutex;
  std::optional<FileVersion> version;
  X509_STORE* store = nullptr;  // the cache's own reference
};

Cache& the_cache() {
  static Cache* cache = new Cache;  // never destroyed: a detached request may still use it at exit
  return *cache;
}

X509_STORE* parse(const std::string& path) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  if (X509_STORE_load_file(store, path.c_str()) != 1) {
    X509_STORE_free(store);
    return nullptr;
  }
  // The flags libcurl sets on a store it fills itself: trusted roots are tried before a server's own
  // intermediates, and a trusted intermediate may end the chain.
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  // A certificate works out what its extensions say the first time a chain is checked against it, and
  // OpenSSL 3.0 reads that result without the certificate's lock. Worked out here, before any other
  // thread sees the store, every later check only reads.
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    if (X509* root = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) X509_check_purpose(root, -1, 0);
  }
  return store;
}

CURLcode use_store(CURL*, void* ssl_ctx, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

}  // namespace

std::string default_ca_file() {
  static const std::string path = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->age >= CURLVERSION_SEVENTH && info->cainfo ? std::string(info->cainfo)
                                                                    : std::string();
  }();
  return path;
}

Roots Roots::of(std::string ca_file) {
  if (ca_file.empty()) ca_file = default_ca_file();
  const std::optional<FileVersion> version = version_of(ca_file);
  if (!version) return Roots(std::move(ca_file), nullptr);
  Cache& cache = the_cache();
  std::lock_guard lock(cache.mutex);
  if (cache.version != version) {
    X509_STORE* fresh = parse(ca_file);
    if (!fresh) return Roots(std::move(ca_file), nullptr);
    X509_STORE_free(cache.store);
    cache.store = fresh;
    cache.version = version;
  }
  X509_STORE_up_ref(cache.store);
  return Roots(std::move(ca_file), cache.store);
}

Roots::~Roots() {
  X509_STORE_free(store_);
}

void Roots::apply(CURL* h) const {
  if (store_ && curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &use_store) == CURLE_OK) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, store_);
    // Nothing left for libcurl to parse or to keep.
    curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    return;
  }
  if (!file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, file_.c_str());
}

}  // namespace qd::http::trust
