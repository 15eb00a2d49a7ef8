#pragma once

namespace qs::platform {

// The asynchronous key state of the desktop, shaped after GetAsyncKeyState: the answer for a
// virtual-key code has its high bit (0x8000) set while that key is down as the system sees it.
// Keys a low-level hook swallowed never show up here, which is why the hook logic reads this
// and not its own bookkeeping when it asks what the system thinks is held.
class AsyncKeyState {
public:
    virtual ~AsyncKeyState() = default;
    virtual short get_async_key_state(int vk) const = 0;
};

// The backend the key-state tests read when they are given none: the one installed with
// set_async_key_state, else the system's own (Win32 on Windows, an idle keyboard elsewhere).
// Safe to call from any thread.
const AsyncKeyState& async_key_state();

// Installs a backend for the whole process (the simulated desktop does this); nullptr goes back
// to the system's own. The backend must outlive every reader, so install it before the hooks run
// and remove it after they stopped.
void set_async_key_state(const AsyncKeyState* backend);

} // namespace qs::platform
