#include "platform/clock.h"
#include "platform/event_tick_estimate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace qs::platform {
namespace {

using namespace std::chrono_literals;

double real_now()
{
    return SteadyClock::instance().now();
}

// A sleeper on the stepped clock wakes when a step reaches its deadline and not before, however
// much real time passes.
TEST(ManualClock, SleeperWakesOnlyWhenAStepReachesItsDeadline)
{
    ManualClock clock(10.0);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        clock.sleep_until(10.075);
        woke = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(woke);
    clock.advance(0.074);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(woke) << "woke 1 ms of the clock early";
    clock.advance(0.001);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_GE(clock.now(), 10.075);
}

// A waiter on its own condition variable returns at once when its condition holds, and on the
// stepped clock returns false once a step passes its deadline.
TEST(ManualClock, WaitUntilEndsOnTheConditionOrOnTheDeadline)
{
    ManualClock clock(0.0);
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;

    auto timed_out = std::async(std::launch::async, [&] {
        std::unique_lock<std::mutex> lock(m);
        return clock.wait_until(lock, cv, 0.5, [&] { return ready; });
    });
    EXPECT_EQ(timed_out.wait_for(30ms), std::future_status::timeout);
    clock.advance(0.5);
    ASSERT_EQ(timed_out.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(timed_out.get());

    auto signalled = std::async(std::launch::async, [&] {
        std::unique_lock<std::mutex> lock(m);
        return clock.wait_until(lock, cv, 100.0, [&] { return ready; });
    });
    {
        std::lock_guard<std::mutex> guard(m);
        ready = true;
    }
    cv.notify_all();
    ASSERT_EQ(signalled.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(signalled.get());
    EXPECT_EQ(clock.now(), 0.5) << "waiting never moves a stepped clock";
}

// At half rate every wait lasts twice as long in real time and exactly as long on the clock, so
// windows keep their lengths relative to each other.
TEST(ScaledClock, WaitsLastTheirLengthOnTheClockAndLongerInRealTime)
{
    ScaledClock clock(0.5);
    const double real_start = real_now();
    const double start = clock.now();
    clock.sleep_for(0.04);
    EXPECT_GE(clock.now() - start, 0.04);
    EXPECT_GE(real_now() - real_start, 0.08);

    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    const double deadline = clock.now() + 0.03;
    EXPECT_FALSE(clock.wait_until(lock, cv, deadline, [] { return false; }));
    EXPECT_GE(clock.now(), deadline);
}

// The server's count learnt from its events: never ahead of the server, tightened by every
// event that arrives sooner after its stamp than any before, and right across the wrap.
TEST(EventTickEstimate, FollowsTheServerFromItsSoonestReadEventAndNeverRunsAhead)
{
    EventTickEstimate ticks;
    EXPECT_EQ(ticks.now(5'000), 0u) << "no event yet: the count is not known";

    // The server's count runs 2000 ms behind the local one. The first event is read 300 ms
    // after its stamp: the count answered is 300 ms behind the truth, never ahead of it.
    ticks.observe(1'000, 3'300);
    EXPECT_EQ(ticks.now(3'300), 1'000u);
    // One read 5 ms after its stamp tightens it; a later, slower one does not loosen it.
    ticks.observe(2'000, 4'005);
    EXPECT_EQ(ticks.now(4'005), 2'000u);
    ticks.observe(3'000, 5'400);
    EXPECT_EQ(ticks.now(5'400), 3'395u);
    ticks.observe(4'000, 6'000);
    EXPECT_EQ(ticks.now(6'100), 4'100u) << "an event read on the dot gives the exact count";

    // Both counts wrap after 49 days; so does the estimate.
    EventTickEstimate wrapping;
    wrapping.observe(0xFFFF'FFF0u, 0x0000'0010u);
    EXPECT_EQ(wrapping.now(0x0000'0030u), 0x0000'0010u);
    wrapping.observe(0x0000'0020u, 0x0000'0030u); // 16 ms sooner than the first
    EXPECT_EQ(wrapping.now(0x0000'0040u), 0x0000'0030u);
    wrapping.observe(0xFFFF'FFFFu, 0x0000'0100u); // far slower: ignored
    EXPECT_EQ(wrapping.now(0x0000'0040u), 0x0000'0030u);
}

} // namespace
} // namespace qs::platform
