#pragma once

// Waiting in a test for what another thread or process does and cannot
// announce: the condition is asked again every `step` until it holds or
// `limit` has passed.

#include <chrono>
#include <thread>

namespace vusk::test {

// True as soon as `condition()` holds; false when it still does not after
// `limit` (asked once more at the end, so a late change is not missed).
template <typename Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace vusk::test
