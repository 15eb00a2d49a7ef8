#include "engine/thread_registry.h"

#include <chrono>
#include <exception>
#include <system_error>

namespace qs::engine {

bool RunHandle::finished() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return finished_;
}

void RunHandle::wait() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return finished_; });
}

bool RunHandle::wait_for(double seconds) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds > 0 ? seconds : 0),
                        [this] { return finished_; });
}

void RunHandle::mark_finished()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        finished_ = true;
    }
    cv_.notify_all();
}

ThreadRegistry::ThreadRegistry(std::function<void(const std::string&)> on_error)
    : on_error_(std::move(on_error))
{}

ThreadRegistry::~ThreadRegistry()
{
    join_all();
}

void ThreadRegistry::reap_finished_locked(std::list<Entry>& reaped)
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->handle->finished()) {
            auto next = std::next(it);
            reaped.splice(reaped.end(), entries_, it);
            it = next;
        } else {
            ++it;
        }
    }
}

RunHandlePtr ThreadRegistry::spawn(const std::string& name, std::function<void()> body)
{
    std::list<Entry> reaped;
    RunHandlePtr handle = std::make_shared<RunHandle>();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (closing_) {
            return nullptr;
        }
        reap_finished_locked(reaped);
        auto on_error = on_error_;
        try {
            std::thread t([handle, body = std::move(body), name, on_error]() {
                try {
                    body();
                } catch (const std::exception& e) {
                    if (on_error) {
                        try {
                            on_error(name + ": " + e.what());
                        } catch (...) {
                        }
                    }
                } catch (...) {
                    if (on_error) {
                        try {
                            on_error(name + ": unknown error");
                        } catch (...) {
                        }
                    }
                }
                handle->mark_finished();
            });
            entries_.push_back(Entry{std::move(t), handle});
        } catch (const std::system_error& e) {
            if (on_error_) {
                on_error_(name + ": thread start failed: " + e.what());
            }
            handle = nullptr;
        }
    }
    // A finished thread has already left its body; joining it here takes no time.
    for (Entry& e : reaped) {
        if (e.thread.joinable()) {
            e.thread.join();
        }
    }
    return handle;
}

void ThreadRegistry::join_all()
{
    for (;;) {
        std::list<Entry> taken;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            closing_ = true;
            if (entries_.empty()) {
                return;
            }
            taken.swap(entries_);
        }
        for (Entry& e : taken) {
            if (e.thread.joinable()) {
                if (e.thread.get_id() == std::this_thread::get_id()) {
                    e.thread.detach();
                } else {
                    e.thread.join();
                }
            }
        }
    }
}

std::size_t ThreadRegistry::size() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_.size();
}

} // namespace qs::engine

namespace qs::engine {

std::size_t ThreadRegistry::active_count() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::size_t active = 0;
    for (const Entry& e : entries_) {
        if (!e.handle->finished()) {
            ++active;
        }
    }
    return active;
}

} // namespace qs::engine
