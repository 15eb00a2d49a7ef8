#pragma once

#include <functional>

namespace qs::platform::x11 {

// Exit status of a program whose X server went away.
inline constexpr int DISPLAY_LOST_EXIT_STATUS = 3;

// When the X server goes away every connection of the process learns it on its own thread at
// about the same time (the input thread, a hook thread asking for the cursor, the toolkit's
// event thread), and Xlib's and Qt's own answer is exit(), once per connection: the exit handlers
// then run under threads that still use the dead connections. Instead the first to learn of it
// runs `action` (what must reach the board before the program dies) on a thread of its own for
// at most `limit_seconds`, and ends the process with _exit(DISPLAY_LOST_EXIT_STATUS); everyone
// later waits for that end. Without an action the process just ends.
void set_display_lost_action(std::function<void()> action, double limit_seconds);

// Makes Xlib's fatal I/O error path (process-wide) end in display_lost. Xlib keeps one handler
// per process and a toolkit that opens its own Xlib connection replaces it, so call it again
// after such a toolkit started.
void install_display_lost_handler();

// See set_display_lost_action; `who` names the connection that noticed, for the one line on
// stderr.
[[noreturn]] void display_lost(const char* who);

} // namespace qs::platform::x11
