#include "model/startup_setting_applier.h"

#include "platform/process_info.h"

#include <exception>

namespace qs::model {

StartupSettingApplier::StartupSettingApplier(Change change, Report report)
    : change_(std::move(change)), report_(std::move(report))
{}

StartupSettingApplier::~StartupSettingApplier()
{
    closing_ = true;
    wait_idle();
}

std::uint64_t StartupSettingApplier::generation() const
{
    std::lock_guard<std::mutex> guard(startup_setting_state_lock_);
    return startup_setting_generation_;
}

std::uint64_t StartupSettingApplier::apply_async(bool enabled)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(startup_setting_state_lock_);
        generation = ++startup_setting_generation_;
    }
    reap_finished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, enabled, generation, done] {
        platform::set_current_thread_name("startup-task-setting");
        run(enabled, generation);
        done->store(true);
    });
    std::lock_guard<std::mutex> guard(workers_lock_);
    workers_.push_back({std::move(thread), std::move(done)});
    return generation;
}

void StartupSettingApplier::run(bool enabled, std::uint64_t generation)
{
    try {
        std::lock_guard<std::mutex> apply(startup_setting_apply_lock_);
        if (this->generation() != generation || closing_) {
            return;
        }
        StartupTaskResult result;
        try {
            result = change_ ? change_(enabled) : StartupTaskResult{false, "no task scheduler"};
        } catch (const std::exception& e) {
            result = {false, e.what()};
        }
        // A newer request has already started; it alone reports.
        if (this->generation() != generation || closing_) {
            return;
        }
        if (report_) {
            report_(enabled, result.succeeded, result.detail);
        }
    } catch (...) {
        // A failing report only loses the message; the thread ends cleanly.
    }
}

void StartupSettingApplier::reap_finished()
{
    std::vector<std::thread> finished;
    {
        std::lock_guard<std::mutex> guard(workers_lock_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (it->done->load()) {
                finished.push_back(std::move(it->thread));
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& t : finished) {
        t.join();
    }
}

void StartupSettingApplier::wait_idle()
{
    std::vector<Worker> all;
    {
        std::lock_guard<std::mutex> guard(workers_lock_);
        all.swap(workers_);
    }
    for (auto& w : all) {
        if (w.thread.joinable()) {
            w.thread.join();
        }
    }
}

} // namespace qs::model
