#pragma once

#include "platform/async_key_state.h"

#include <array>
#include <atomic>

namespace qs::platform {

// A keyboard state that tests and the simulated desktop set directly. Reads and writes are
// lock-free, so a hook callback may read it while another thread presses keys.
class SimAsyncKeyState final : public AsyncKeyState {
public:
    SimAsyncKeyState();

    short get_async_key_state(int vk) const override;

    // Marks a virtual key as held or released; codes outside 0..255 are ignored, as Windows
    // has no such keys.
    void set_key_down(int vk, bool down);
    void release_all();

private:
    std::array<std::atomic<bool>, 256> down_;
};

} // namespace qs::platform
