#include "input/low_level_hook_thread.h"

#include "platform/process_info.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace qs::input {

// Shared between the owner and the thread, so an abandoned thread never touches a destroyed
// owner.
struct LowLevelHookThread::Run {
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false; // install attempted
    bool done = false;  // loop ended, hook removed
    std::atomic<bool> stop{false};
    platform::ThreadId thread_id = 0;
    platform::HookHandle handle = nullptr;
    std::thread thread;
};

LowLevelHookThread::~LowLevelHookThread()
{
    stop();
}

LowLevelHookThread::StartResult LowLevelHookThread::start(const char* thread_name,
                                                          Installer install, Finished finished,
                                                          std::string* error)
{
    stop();
    auto run = std::make_shared<Run>();
    platform::InputHooks& hooks = hooks_;
    try {
        run->thread = std::thread([run, &hooks, thread_name, install = std::move(install),
                                   finished = std::move(finished)]() noexcept {
            platform::set_current_thread_name(thread_name);
            platform::HookHandle handle = nullptr;
            try {
                const platform::ThreadId id = hooks.current_thread_id();
                // The queue must exist before the id is published, or a WM_QUIT posted at once
                // would be lost and the loop would never end.
                hooks.ensure_message_queue();
                handle = install ? install(hooks) : nullptr;
                {
                    std::lock_guard<std::mutex> guard(run->mutex);
                    run->thread_id = id;
                    run->handle = handle;
                    run->ready = true;
                }
                run->cv.notify_all();
                if (handle != nullptr) {
                    platform::ThreadMessage msg;
                    while (!run->stop.load(std::memory_order_acquire)) {
                        const int got = hooks.get_message(msg);
                        if (got <= 0) {
                            break;
                        }
                        hooks.dispatch_message(msg);
                    }
                    hooks.unhook(handle);
                    if (finished) {
                        finished();
                    }
                }
            } catch (...) {
                if (handle != nullptr) {
                    hooks.unhook(handle);
                }
            }
            {
                std::lock_guard<std::mutex> guard(run->mutex);
                run->ready = true;
                run->done = true;
                run->handle = nullptr;
            }
            run->cv.notify_all();
        });
    } catch (const std::exception& e) {
        if (error != nullptr) {
            *error = e.what();
        }
        return StartResult::thread_failed;
    }
    std::unique_lock<std::mutex> lock(run->mutex);
    run->cv.wait(lock, [&] { return run->ready; });
    const bool installed = run->handle != nullptr;
    lock.unlock();
    run_ = run;
    return installed ? StartResult::installed : StartResult::install_failed;
}

bool LowLevelHookThread::stop()
{
    std::shared_ptr<Run> run = std::move(run_);
    run_.reset();
    if (!run) {
        return true;
    }
    run->stop.store(true, std::memory_order_release);
    platform::ThreadId id = 0;
    {
        std::lock_guard<std::mutex> guard(run->mutex);
        id = run->thread_id;
    }
    if (id != 0) {
        hooks_.post_thread_message(id, platform::wm::QUIT, 0, 0);
    }
    std::unique_lock<std::mutex> lock(run->mutex);
    const bool ended = run->cv.wait_for(lock, std::chrono::duration<double>(STOP_WAIT_SECONDS),
                                        [&] { return run->done; });
    lock.unlock();
    if (ended) {
        run->thread.join();
    } else {
        run->thread.detach();
    }
    return ended;
}

bool LowLevelHookThread::alive() const
{
    if (!run_) {
        return false;
    }
    std::lock_guard<std::mutex> guard(run_->mutex);
    return run_->handle != nullptr && !run_->done;
}

platform::ThreadId LowLevelHookThread::thread_id() const
{
    if (!run_) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(run_->mutex);
    return run_->thread_id;
}

platform::HookHandle LowLevelHookThread::handle() const
{
    if (!run_) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(run_->mutex);
    return run_->handle;
}

} // namespace qs::input
