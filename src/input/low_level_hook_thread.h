#pragma once

#include "platform/input_hooks.h"

#include <functional>
#include <memory>
#include <string>

namespace qs::input {

// One low-level hook on a thread of its own, turning the message loop Windows runs the hook
// procedure in. Each start makes a fresh thread with a fresh stop flag; a stop posts WM_QUIT and
// waits a bounded time, after which a stuck thread is abandoned (it still unhooks and ends by
// itself once its loop returns) so that a re-install never waits on a thread that hangs.
class LowLevelHookThread {
public:
    static constexpr double STOP_WAIT_SECONDS = 0.35;

    // Runs on the new thread and installs the hook; nullptr means the install failed.
    using Installer = std::function<platform::HookHandle(platform::InputHooks&)>;
    // Runs on the hook thread after the loop ended and the hook was removed.
    using Finished = std::function<void()>;

    enum class StartResult { installed, install_failed, thread_failed };

    explicit LowLevelHookThread(platform::InputHooks& hooks) : hooks_(hooks) {}
    ~LowLevelHookThread();
    LowLevelHookThread(const LowLevelHookThread&) = delete;
    LowLevelHookThread& operator=(const LowLevelHookThread&) = delete;

    // Stops the current thread, then starts a new one and waits until it has installed the hook
    // (or failed to). thread_failed comes with the reason in *error.
    StartResult start(const char* thread_name, Installer install, Finished finished,
                      std::string* error = nullptr);
    // Sets the stop flag, posts WM_QUIT and waits at most STOP_WAIT_SECONDS; forgets the thread
    // either way. Answers false when the thread had to be abandoned.
    bool stop();

    // The thread is running its message loop.
    bool alive() const;
    platform::ThreadId thread_id() const;
    platform::HookHandle handle() const;

private:
    struct Run;
    platform::InputHooks& hooks_;
    std::shared_ptr<Run> run_;
};

} // namespace qs::input
