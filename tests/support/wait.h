#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qs::support {

// Polls until `done` holds, every `step`; false when `timeout_s` seconds of real time ran out
// first. For end-to-end waits on real threads and the board; a test that can step an injected
// clock does that instead.
inline bool wait_until(double timeout_s, const std::function<bool()>& done,
                       std::chrono::milliseconds step = std::chrono::milliseconds(2))
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeout_s));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return done();
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace qs::support
