#pragma once

#include "model/startup_task.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qs::model {

// Applies the "start with Windows" option to the autostart task in the background. Every
// request gets a new generation; its thread waits for the apply lock (so two task changes never
// overlap), gives up when a newer request came meanwhile, changes the task, and reports only if
// it is still the newest. A burst of toggles therefore ends in the last state with one report.
class StartupSettingApplier {
public:
    // Registers (true) or unregisters (false) the task; called on a background thread.
    using Change = std::function<StartupTaskResult(bool enabled)>;
    // The newest request's outcome; called on the background thread.
    using Report = std::function<void(bool enabled, bool succeeded, const std::string& detail)>;

    StartupSettingApplier(Change change, Report report);
    // Waits for every started thread; a task change runs to its end (schtasks is killed after
    // its time limit), only its report is dropped.
    ~StartupSettingApplier();
    StartupSettingApplier(const StartupSettingApplier&) = delete;
    StartupSettingApplier& operator=(const StartupSettingApplier&) = delete;

    // Starts the thread "startup-task-setting" for `enabled`; answers the request's generation.
    std::uint64_t apply_async(bool enabled);
    std::uint64_t generation() const;
    // Waits until every thread started so far has ended.
    void wait_idle();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void run(bool enabled, std::uint64_t generation);
    void reap_finished();

    Change change_;
    Report report_;
    mutable std::mutex startup_setting_state_lock_;
    std::uint64_t startup_setting_generation_ = 0;
    std::atomic<bool> closing_{false};
    std::mutex startup_setting_apply_lock_;
    std::mutex workers_lock_;
    std::vector<Worker> workers_;
};

} // namespace qs::model
