#include "platform/sim/sim_async_key_state.h"

namespace qs::platform {

SimAsyncKeyState::SimAsyncKeyState()
{
    release_all();
}

short SimAsyncKeyState::get_async_key_state(int vk) const
{
    if (vk < 0 || vk >= static_cast<int>(down_.size())) {
        return 0;
    }
    // Only the "held now" bit: the low "pressed since the last call" bit is unreliable on
    // Windows and nothing here reads it.
    return down_[static_cast<std::size_t>(vk)].load(std::memory_order_acquire)
               ? static_cast<short>(0x8000)
               : short{0};
}

void SimAsyncKeyState::set_key_down(int vk, bool down)
{
    if (vk < 0 || vk >= static_cast<int>(down_.size())) {
        return;
    }
    down_[static_cast<std::size_t>(vk)].store(down, std::memory_order_release);
}

void SimAsyncKeyState::release_all()
{
    for (auto& key : down_) {
        key.store(false, std::memory_order_release);
    }
}

} // namespace qs::platform
