#pragma once
// The benches' sizes from the environment, so a run can be made larger or smaller without a rebuild.
#include <cstddef>
#include <cstdlib>
#include <string>

namespace qd::bench {

// The whole number in the variable `name`, or `fallback` when it is unset or empty; a text that is not a
// number ends the bench with std::stoull's exception.
inline std::size_t env_number(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<std::size_t>(std::stoull(v)) : fallback;
}

}  // namespace qd::bench
