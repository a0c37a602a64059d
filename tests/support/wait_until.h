// Polls a condition that another thread makes true, for tests of threaded layers.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// True once done() holds; false when ms milliseconds pass first.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
