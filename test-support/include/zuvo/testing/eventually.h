// Waiting for something another thread does, on a machine that may be loaded: poll the
// condition with a bound generous enough for CTest's limit, never a count per span of time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zuvo::testing {

inline constexpr std::chrono::seconds kPatience{60};

// True as soon as `condition` holds; false only when it still does not after `bound`.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = kPatience) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zuvo::testing
