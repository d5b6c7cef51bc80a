#pragma once

// Waiting in a test for what another thread or process does and tells no one about (a
// channel's worker, a simulator's counters, a file a child writes): the condition is looked at
// every millisecond until it holds or the limit has passed. Waits on a loop or a clock the test
// drives are better where there is one; this is for the rest.

#include <chrono>
#include <thread>

namespace tarvo_test {

// Waits (real time, bounded) until `condition` holds; answers whether it did.
template <typename F>
bool Eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tarvo_test
