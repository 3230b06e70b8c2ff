#pragma once
// A paged listing fed from one input: the pieces between NUL bytes are the 2xx reply bodies in order;
// after the last piece the sender fails, which ends the listing. Every request the listing sends is kept.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/http/page_sender.h"

namespace qd::fuzz {

class PagedReplies {
 public:
  explicit PagedReplies(std::string_view input) {
    std::size_t at = 0;
    for (;;) {
      const auto end = input.find('\0', at);
      pages_.emplace_back(input.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
      if (end == std::string_view::npos) break;
      at = end + 1;
    }
  }

  http::PageSender sender() {
    return [this](const http::Request& request) -> Result<http::Response> {
      requests_.push_back(request);
      if (next_ >= pages_.size()) return fail("no more pages");
      http::Response reply;
      reply.status = 200;
      reply.body = pages_[next_++];
      return reply;
    };
  }

  const std::vector<http::Request>& requests() const { return requests_; }

 private:
  std::vector<std::string> pages_;
  std::size_t next_ = 0;
  std::vector<http::Request> requests_;
};

// The input up to its first NUL: the first page.
inline std::string_view first_page(std::string_view input) { return input.substr(0, input.find('\0')); }

// Nothing in the address can end the request line or add a header.
inline bool is_wire_safe_url(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace qd::fuzz
