#pragma once
// What every fuzz target shares: a broken promise of the parser under test stops the run with the reason,
// so libFuzzer keeps the input that broke it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#define QD_FUZZ_CHECK(cond)                                                                  \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      std::fprintf(stderr, "broken promise at %s:%d: %s\n", __FILE__, __LINE__, #cond);      \
      __builtin_trap();                                                                      \
    }                                                                                        \
  } while (0)

namespace qd::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits the input at its first NUL: the head picks the variant of the call (a folder, a key), the tail
// is the reply; without a NUL the whole input is the reply.
inline std::pair<std::string_view, std::string_view> split_at_nul(std::string_view input) {
  const auto at = input.find('\0');
  if (at == std::string_view::npos) return {{}, input};
  return {input.substr(0, at), input.substr(at + 1)};
}

inline bool has_wire_break(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// True when a "/"-separated piece is "." or "..".
inline bool has_dot_piece(std::string_view path) {
  std::size_t at = 0;
  while (at <= path.size()) {
    auto end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const auto piece = path.substr(at, end - at);
    if (piece == "." || piece == "..") return true;
    at = end + 1;
  }
  return false;
}

}  // namespace qd::fuzz
