/*
 * Runs a ThreadRegistry with real threads and checks when it reuses a thread, when it adds one and
 * how it shuts down. The tests hand bodies to spawn and then wait on the returned handle, on a
 * promise the body sets, or by polling active_count and size. A finished handle is not taken as
 * proof of an idle thread, so a test that relies on reuse first polls active_count down to 0.
 */
#include "engine/thread_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qs::engine {
namespace {

// Asks every 2 ms and once more after the deadline, so a condition that turns true during the last
// sleep still counts.
bool eventually(double timeout_s, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// The body hands its thread's id out through a promise captured by reference, so the wait on the
// future must come before the return.
std::thread::id id_of_body(ThreadRegistry& registry)
{
    std::promise<std::thread::id> id;
    auto handle = registry.spawn("probe", [&] { id.set_value(std::this_thread::get_id()); });
    EXPECT_NE(handle, nullptr);
    const std::thread::id got = id.get_future().get();
    EXPECT_TRUE(handle && handle->wait_for(5.0));
    return got;
}

TEST(ThreadRegistry, AnIdleThreadTakesTheNextBody)
{
    ThreadRegistry registry;
    const std::thread::id first = id_of_body(registry);
    // Without this wait the next body could arrive while the first thread still counts as busy,
    // and a second thread would be right.
    ASSERT_TRUE(eventually(5.0, [&] { return registry.active_count() == 0; }));
    const std::thread::id second = id_of_body(registry);
    EXPECT_EQ(first, second);
    EXPECT_EQ(registry.size(), 1u);
}

TEST(ThreadRegistry, ABodyNeverWaitsBehindOneThatRuns)
{
    ThreadRegistry registry;
    // Several long bodies, then a short one: each starts at once on a thread of its own.
    std::promise<void> release;
    // Shared, because three bodies wait for the one signal and each needs its own copy.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    std::vector<RunHandlePtr> long_runs;
    for (int i = 0; i < 3; ++i) {
        long_runs.push_back(registry.spawn("long", [&started, released] {
            ++started;
            released.wait();
        }));
        ASSERT_NE(long_runs.back(), nullptr);
    }
    // Queued behind a long body this one could not finish within the 5 s, as release is set only
    // further down.
    auto short_run = registry.spawn("short", [] {});
    ASSERT_NE(short_run, nullptr);
    EXPECT_TRUE(short_run->wait_for(5.0));
    EXPECT_TRUE(eventually(5.0, [&] { return started.load() == 3; }));
    EXPECT_TRUE(eventually(5.0, [&] { return registry.active_count() == 3; }));
    // Three threads still in their long bodies plus the idle one that ran the short body: 3 + 1 =
    // 4.
    EXPECT_EQ(registry.size(), 4u);
    release.set_value();
    for (const auto& run : long_runs) {
        EXPECT_TRUE(run->wait_for(5.0));
    }
    EXPECT_TRUE(eventually(5.0, [&] { return registry.active_count() == 0; }));
}

TEST(ThreadRegistry, IdleThreadsEnd)
{
    ThreadRegistry registry({}, 0.02);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(registry.spawn("quick", [] {}), nullptr);
    }
    EXPECT_TRUE(eventually(10.0, [&] { return registry.size() == 0; }));
    // And the registry still serves afterwards.
    auto run = registry.spawn("later", [] {});
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->wait_for(5.0));
}

TEST(ThreadRegistry, AnEscapingExceptionIsReportedAndTheThreadServesOn)
{
    std::mutex mutex;
    std::vector<std::string> errors;
    // The callback runs on a registry thread, hence the lock. The mutex and the list are declared
    // before the registry so that they outlive it.
    ThreadRegistry registry([&](const std::string& text) {
        std::lock_guard lk(mutex);
        errors.push_back(text);
    });
    auto thrown = registry.spawn("runner", [] { throw std::runtime_error("broken"); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_TRUE(thrown->wait_for(5.0)); // a body that throws still counts as finished
    ASSERT_TRUE(eventually(5.0, [&] { return registry.active_count() == 0; }));
    // An int is no std::exception and has no what(), so the report falls back to a fixed text.
    auto unknown = registry.spawn("cleanup", [] { throw 42; });
    ASSERT_NE(unknown, nullptr);
    EXPECT_TRUE(unknown->wait_for(5.0));
    ASSERT_TRUE(eventually(5.0, [&] { return registry.active_count() == 0; }));
    // A third body on the same single thread shows that neither exception cost the registry its
    // thread.
    id_of_body(registry);
    EXPECT_EQ(registry.size(), 1u);
    std::lock_guard lk(mutex);
    EXPECT_EQ(errors, (std::vector<std::string>{"runner: broken", "cleanup: unknown error"}));
}

TEST(ThreadRegistry, JoinAllWaitsForEveryBodyAndRefusesNewOnes)
{
    ThreadRegistry registry;
    std::atomic<bool> finished{false};
    // Starts as true, so the check below fails if the body never wrote its result.
    std::atomic<bool> spawned_late{true};
    std::promise<void> running;
    ASSERT_NE(registry.spawn("slow",
                             [&] {
                                 running.set_value();
                                 std::this_thread::sleep_for(std::chrono::milliseconds(150));
                                 // A body that starts another while the engine shuts down.
                                 spawned_late = registry.spawn("late", [] {}) != nullptr;
                                 finished = true;
                             }),
              nullptr);
    // join_all must meet a body that already runs; the body's 150 ms sleep then leaves time for
    // the shutdown to begin before it tries to spawn.
    running.get_future().wait();
    registry.join_all();
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(spawned_late.load());
    EXPECT_EQ(registry.size(), 0u);
    EXPECT_EQ(registry.spawn("after", [] {}), nullptr);
    registry.join_all(); // again: nothing left to wait for
}

TEST(ThreadRegistry, ABodyMayTearTheRegistryDown)
{
    // The body's own thread cannot wait for itself; it finishes on state that outlives the
    // registry (a sanitizer build reports any touch of the freed registry).
    auto* registry = new ThreadRegistry;
    // Set only after the delete has returned, so a teardown that waited for its own thread would
    // show as a timeout here.
    std::promise<void> torn_down;
    ASSERT_NE(registry->spawn("owner",
                              [&] {
                                  delete registry;
                                  torn_down.set_value();
                              }),
              nullptr);
    EXPECT_EQ(torn_down.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

} // namespace
} // namespace qs::engine
