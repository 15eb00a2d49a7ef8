#include "platform/x11/x11_display_loss.h"

#include <X11/Xlib.h>

#include <csignal>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace qs::platform::x11 {

namespace {

std::mutex action_mutex;
std::function<void()> lost_action;
double lost_limit_seconds = 0.0;
std::atomic<bool> lost_once{false};

// Xlib calls this with the display locked and exits if it returns: it never returns.
int on_io_error(Display*)
{
    display_lost("an X connection");
}

} // namespace

void set_display_lost_action(std::function<void()> action, double limit_seconds)
{
    std::lock_guard lk(action_mutex);
    lost_action = std::move(action);
    lost_limit_seconds = limit_seconds;
}

void install_display_lost_handler()
{
    XSetIOErrorHandler(on_io_error);
    // A write to a connection whose server has gone raises SIGPIPE, whose default action ends
    // the process before Xlib or Qt report the broken connection and before the board hears
    // its stop; ignored, the write fails and the I/O error path runs. A handler someone else
    // set is left alone.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        std::signal(SIGPIPE, SIG_IGN);
    }
}

void display_lost(const char* who)
{
    if (lost_once.exchange(true)) {
        // The first thread ends the process; this one must not go on using a dead connection
        // nor run exit handlers under it.
        for (;;) {
            pause();
        }
    }
    std::fprintf(stderr, "quillstream: the X server went away (%s noticed); ending\n", who);
    std::function<void()> action;
    double limit = 0.0;
    {
        std::lock_guard lk(action_mutex);
        action = lost_action;
        limit = lost_limit_seconds;
    }
    if (action) {
        // On a thread of its own: the action may wait for a lock that a thread stuck on the dead
        // connection holds, and the process must end within the limit all the same.
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread([action, done] {
                try {
                    action();
                } catch (...) {
                }
                done->store(true);
            }).detach();
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
            while (!done->load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } catch (...) {
            // No thread to be had: end at once.
        }
        if (!done->load()) {
            std::fprintf(stderr, "quillstream: the board did not take the stop in time\n");
        }
    }
    _exit(DISPLAY_LOST_EXIT_STATUS);
}

} // namespace qs::platform::x11
