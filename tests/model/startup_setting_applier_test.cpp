// The background application of the autostart option: generations and the apply lock.

#include "model/startup_setting_applier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using qs::model::StartupSettingApplier;
using qs::model::StartupTaskResult;

// A task change that can be held inside the tool, counting overlaps.
struct GatedTask {
    std::mutex lock;
    std::condition_variable changed;
    bool open = true;
    int inside = 0;
    int max_inside = 0;
    bool task_exists = false;
    std::vector<bool> applied;
    std::vector<std::tuple<bool, bool, std::string>> reports;

    StartupTaskResult change(bool enabled)
    {
        std::unique_lock<std::mutex> guard(lock);
        ++inside;
        max_inside = std::max(max_inside, inside);
        applied.push_back(enabled);
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
        task_exists = enabled;
        --inside;
        return {true, enabled ? "created" : "deleted"};
    }
    void report(bool enabled, bool ok, const std::string& detail)
    {
        std::lock_guard<std::mutex> guard(lock);
        reports.emplace_back(enabled, ok, detail);
    }
    void wait_inside(std::size_t applied_count)
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] {
            return applied.size() >= applied_count && inside > 0;
        }));
    }
    void set_open(bool value)
    {
        std::lock_guard<std::mutex> guard(lock);
        open = value;
        changed.notify_all();
    }
};

StartupSettingApplier make(GatedTask& task)
{
    return StartupSettingApplier(
        [&task](bool on) { return task.change(on); },
        [&task](bool on, bool ok, const std::string& detail) { task.report(on, ok, detail); });
}

TEST(StartupSettingApplier, AFastOffOnOffEndsOffWithOneReportAndNoOverlap)
{
    GatedTask task;
    task.task_exists = true;
    task.set_open(false);
    auto applier = make(task);
    applier.apply_async(false);
    task.wait_inside(1); // the first change is inside the tool
    applier.apply_async(true);
    applier.apply_async(false);
    EXPECT_EQ(applier.generation(), 3u);
    task.set_open(true);
    applier.wait_idle();

    EXPECT_FALSE(task.task_exists);
    EXPECT_EQ(task.max_inside, 1) << "two task changes ran at once";
    // The first change ran (it had started), the middle one gave up before touching the task,
    // the last one was applied; only it reports.
    EXPECT_EQ(task.applied, (std::vector<bool>{false, false}));
    ASSERT_EQ(task.reports.size(), 1u);
    EXPECT_EQ(task.reports[0], std::make_tuple(false, true, std::string("deleted")));
}

TEST(StartupSettingApplier, AFastOnOffOnEndsOnAndSeparateChangesEachApplyOnce)
{
    GatedTask task;
    task.set_open(false);
    auto applier = make(task);
    applier.apply_async(true);
    task.wait_inside(1);
    applier.apply_async(false);
    applier.apply_async(true);
    task.set_open(true);
    applier.wait_idle();
    EXPECT_TRUE(task.task_exists);
    EXPECT_EQ(task.applied, (std::vector<bool>{true, true}));
    ASSERT_EQ(task.reports.size(), 1u);
    EXPECT_TRUE(std::get<0>(task.reports[0]));

    // Changes that do not overlap are each applied and reported once.
    task.applied.clear();
    task.reports.clear();
    applier.apply_async(false);
    applier.wait_idle();
    applier.apply_async(true);
    applier.wait_idle();
    EXPECT_EQ(task.applied, (std::vector<bool>{false, true}));
    ASSERT_EQ(task.reports.size(), 2u);
    EXPECT_FALSE(std::get<0>(task.reports[0]));
    EXPECT_TRUE(std::get<0>(task.reports[1]));
}

TEST(StartupSettingApplier, ClosingDropsTheReportOfARunningChangeAndWaitsForIt)
{
    GatedTask task;
    task.set_open(false);
    std::thread opener;
    {
        auto applier = make(task);
        applier.apply_async(true);
        task.wait_inside(1);
        opener = std::thread([&task] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            task.set_open(true);
        });
    } // the destructor waits for the change
    opener.join();
    EXPECT_TRUE(task.task_exists);
    EXPECT_TRUE(task.reports.empty());
}

} // namespace
