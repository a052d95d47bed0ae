#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace support {

using namespace std::chrono_literals;

// Polls until the condition holds; false when it still does not after the limit.
// Generous limits keep a slow machine passing while a hang still fails.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::steady_clock::duration limit = 15s,
                      std::chrono::steady_clock::duration poll = 10ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace support
