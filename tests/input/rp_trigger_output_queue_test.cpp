// The selective pipeline's ordered output queue on a stepped clock: one edge at a time, the next
// only after the echo of the one before (or the end of its wait), and the ways a transaction
// ends - echo, send failure, missing echo, an echo the system may consume, a reset.

#include "input/rp_trigger_output_queue.h"

#include "input/trace_log.h"
#include "platform/clock.h"
#include "support/wait.h"
#include "trace_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qs::input {
namespace {

using qs::support::wait_until;

// What the board received, and whether its link accepts lines.
struct FakeBoard {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<bool> writes_ok{true};
    std::atomic<int> release_alls{0};

    bool send(const std::string& key, bool pressed)
    {
        if (!writes_ok.load()) {
            return false;
        }
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back(std::string(pressed ? "KD|" : "KU|") + key);
        return true;
    }
    std::vector<std::string> sent()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return lines;
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return lines.size();
    }
};

class RpTriggerOutputQueueTest : public ::testing::Test {
protected:
    RpTriggerOutputQueue::Options options(ProfileTracer tracer = {})
    {
        RpTriggerOutputQueue::Options o;
        o.tracer = tracer;
        o.enabled = [this] { return enabled_.load(); };
        o.send_key_event = [this](const std::string& key, bool pressed) {
            return board_.send(key, pressed);
        };
        o.release_all = [this] { ++board_.release_alls; };
        o.undelivered = [this](const model::RpTriggerOutput& t) {
            std::lock_guard<std::mutex> guard(undelivered_mutex_);
            undelivered_.push_back(t.sequence);
        };
        return o;
    }
    // Gives the worker real time to do what it would do now; nothing it may do is awaited.
    static void let_worker_run() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }

    std::vector<std::int64_t> undelivered()
    {
        std::lock_guard<std::mutex> guard(undelivered_mutex_);
        return undelivered_;
    }

    platform::ManualClock clock_{100.0};
    std::mutex undelivered_mutex_;
    std::vector<std::int64_t> undelivered_;
    std::atomic<bool> enabled_{true};
    FakeBoard board_;
};

// What happens to the first queued transaction once it has been sent.
enum class Then {
    echo,            // the hook recognises its echo
    no_echo,         // its echo never comes; the clock runs past the 0.25 s wait
    short_wait_only, // the clock runs past 0.02 s, not past 0.25 s
    reset,           // the pipeline is reset (the board changed)
};

struct QueueCase {
    const char* name;
    std::vector<std::pair<std::string, bool>> queued;
    Then then;
    // Lines the board has received once everything settled.
    std::vector<std::string> sent;
    // Per queued transaction: finished successfully (1), unsuccessfully (0), not finished (-1).
    std::vector<int> outcome;
    int release_alls;
};

const QueueCase QUEUE_CASES[] = {
    {"two back to back: the second goes out only after the first's echo",
     {{"a", true}, {"b", true}},
     Then::echo,
     {"KD|a", "KD|b"},
     {1, -1},
     0},
    {"missing echo of an ordinary key: the queue is cancelled and the board released",
     {{"a", true}, {"b", true}, {"c", false}},
     Then::no_echo,
     {"KD|a"},
     {0, 0, 0},
     1},
    {"a Win release without echo counts as consumed by the system after 0.02 s",
     {{"win", false}, {"e", true}},
     Then::short_wait_only,
     {"KU|win", "KD|e"},
     {1, -1},
     0},
    {"an ordinary key is still awaited after 0.02 s",
     {{"a", true}, {"b", true}},
     Then::short_wait_only,
     {"KD|a"},
     {-1, -1},
     0},
    {"what was queued before a reset finishes unsuccessful and is never sent",
     {{"win", true}, {"e", true}, {"e", false}},
     Then::reset,
     {"KD|win"},
     {0, 0, 0},
     0},
};

TEST_F(RpTriggerOutputQueueTest, TransactionsEndAsTheEchoDecides)
{
    for (const QueueCase& c : QUEUE_CASES) {
        SCOPED_TRACE(c.name);
        board_.lines.clear();
        board_.release_alls.store(0);
        {
            std::lock_guard<std::mutex> guard(undelivered_mutex_);
            undelivered_.clear();
        }
        RpTriggerOutputQueue queue(clock_, options());
        std::vector<RpTriggerOutputPtr> transactions;
        for (const auto& [key, pressed] : c.queued) {
            transactions.push_back(queue.queue_rp_trigger_output_transaction(key, pressed));
            ASSERT_NE(transactions.back(), nullptr);
        }
        ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() == 1; }));
        let_worker_run();
        // Nothing further goes out while the first edge's echo is awaited.
        EXPECT_EQ(board_.count(), 1U);
        const auto& [first_key, first_pressed] = c.queued.front();
        switch (c.then) {
        case Then::echo: {
            clock_.advance(0.004);
            EXPECT_TRUE(queue.expected_rp_trigger_output_matches(first_key, first_pressed));
            RpTriggerOutputPtr echo =
                queue.consume_expected_rp_trigger_output(first_key, first_pressed);
            ASSERT_EQ(echo, transactions.front());
            queue.complete_expected_rp_trigger_output(echo);
            // Taken away once: a second echo of the same edge matches nothing.
            EXPECT_EQ(queue.consume_expected_rp_trigger_output(first_key, first_pressed), nullptr);
            break;
        }
        case Then::no_echo:
            clock_.advance(rp_trigger_output_timeout_seconds + 0.001);
            break;
        case Then::short_wait_only:
            clock_.advance(rp_trigger_output_unblocked_ack_seconds + 0.001);
            break;
        case Then::reset:
            EXPECT_EQ(queue.reset_rp_trigger_output("test"), static_cast<int>(c.queued.size()));
            break;
        }
        ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() >= c.sent.size(); }));
        let_worker_run();
        EXPECT_EQ(board_.sent(), c.sent);
        for (std::size_t i = 0; i < transactions.size(); ++i) {
            SCOPED_TRACE("transaction " + std::to_string(i));
            const RpTriggerOutputPtr& t = transactions[i];
            if (c.outcome[i] < 0) {
                EXPECT_FALSE(t->done.is_set());
                continue;
            }
            ASSERT_TRUE(wait_until(5.0, [&] { return t->done.is_set(); }));
            EXPECT_EQ(t->success, c.outcome[i] == 1);
        }
        EXPECT_EQ(board_.release_alls.load(), c.release_alls);
        // Every unsuccessful end is reported once, so the caller can make up for it.
        std::vector<std::int64_t> failed;
        for (std::size_t i = 0; i < transactions.size(); ++i) {
            if (c.outcome[i] == 0) {
                failed.push_back(transactions[i]->sequence);
            }
        }
        std::vector<std::int64_t> reported = undelivered();
        std::sort(reported.begin(), reported.end());
        EXPECT_EQ(reported, failed);
        EXPECT_EQ(transactions.front()->sequence + 1, transactions[1]->sequence);
    }
}

TEST_F(RpTriggerOutputQueueTest, AFailedSendEndsThatTransactionAndTheNextGoesOut)
{
    RpTriggerOutputQueue queue(clock_, options());
    board_.writes_ok.store(false);
    RpTriggerOutputPtr refused = queue.queue_rp_trigger_output_transaction("a", true);
    ASSERT_TRUE(wait_until(5.0, [&] { return refused->done.is_set(); }));
    EXPECT_FALSE(refused->success);
    board_.writes_ok.store(true);
    RpTriggerOutputPtr next = queue.queue_rp_trigger_output_transaction("b", true);
    ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() == 1; }));
    EXPECT_EQ(board_.sent(), std::vector<std::string>{"KD|b"});
    EXPECT_EQ(board_.release_alls.load(), 0);
    queue.complete_expected_rp_trigger_output(queue.consume_expected_rp_trigger_output("b", true));
    ASSERT_TRUE(wait_until(5.0, [&] { return next->done.is_set(); }));
    EXPECT_TRUE(next->success);
}

TEST_F(RpTriggerOutputQueueTest, NothingIsQueuedOrSentOutsideTheSelectivePipeline)
{
    RpTriggerOutputQueue queue(clock_, options());
    enabled_.store(false);
    EXPECT_FALSE(queue.queue_rp_trigger_output("a", true));
    EXPECT_FALSE(queue.queue_rp_trigger_output("", true));
    // Queued while in force, void by the time the worker takes it: finished, never sent.
    enabled_.store(true);
    board_.writes_ok.store(true);
    RpTriggerOutputPtr first = queue.queue_rp_trigger_output_transaction("a", true);
    RpTriggerOutputPtr second = queue.queue_rp_trigger_output_transaction("b", true);
    ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() == 1; }));
    enabled_.store(false);
    clock_.advance(rp_trigger_output_timeout_seconds + 0.001);
    ASSERT_TRUE(wait_until(5.0, [&] { return second->done.is_set(); }));
    EXPECT_FALSE(second->success);
    EXPECT_EQ(board_.sent(), std::vector<std::string>{"KD|a"});
}

TEST_F(RpTriggerOutputQueueTest, AnEchoAfterAResetNoLongerMatches)
{
    RpTriggerOutputQueue queue(clock_, options());
    RpTriggerOutputPtr t = queue.queue_rp_trigger_output_transaction("a", true);
    ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() == 1; }));
    const std::int64_t before = queue.rp_trigger_output_generation();
    queue.reset_rp_trigger_output("refresh_non_rp:test");
    EXPECT_EQ(queue.rp_trigger_output_generation(), before + 1);
    EXPECT_TRUE(t->done.is_set());
    EXPECT_FALSE(t->success);
    EXPECT_FALSE(queue.expected_rp_trigger_output_matches("a", true));
    EXPECT_EQ(queue.consume_expected_rp_trigger_output("a", true), nullptr);
}

TEST_F(RpTriggerOutputQueueTest, TheWorkerEndsPromptlyWhileAnEchoIsAwaited)
{
    auto queue = std::make_unique<RpTriggerOutputQueue>(clock_, options());
    RpTriggerOutputPtr t = queue->queue_rp_trigger_output_transaction("a", true);
    ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() == 1; }));
    EXPECT_TRUE(queue->rp_trigger_output_worker_alive());
    // The stepped clock never moves: only the stop can end the wait.
    const auto started = std::chrono::steady_clock::now();
    queue->stop_rp_trigger_output_worker();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_FALSE(queue->rp_trigger_output_worker_alive());
    EXPECT_TRUE(t->done.is_set());
    EXPECT_FALSE(t->success);
    queue.reset();
}

TEST_F(RpTriggerOutputQueueTest, TheWinEchoGuardRunsFromEachWinSend)
{
    RpTriggerOutputQueue queue(clock_, options());
    EXPECT_FALSE(queue.rp_output_win_echo_guard_active());
    RpTriggerOutputPtr t = queue.queue_rp_trigger_output_transaction("win", true);
    ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() == 1; }));
    EXPECT_TRUE(queue.rp_output_win_echo_guard_active());
    clock_.advance(rp_output_win_echo_guard_seconds - 0.01);
    EXPECT_TRUE(queue.rp_output_win_echo_guard_active());
    clock_.advance(0.02);
    EXPECT_FALSE(queue.rp_output_win_echo_guard_active());
}

// The board holds a key it types at least the shortest hold from when its press came back. The
// hold was measured from the queueing: a press that waited behind another edge's late echo went
// out with its release right behind it, and the target saw the key held for under a millisecond.
TEST_F(RpTriggerOutputQueueTest, AReleaseWaitsOutTheShortestHoldFromItsPressesEcho)
{
    RpTriggerOutputQueue queue(clock_, options());
    const auto echo = [&](const char* key, bool pressed) {
        RpTriggerOutputPtr t = queue.consume_expected_rp_trigger_output(key, pressed);
        ASSERT_NE(t, nullptr);
        queue.complete_expected_rp_trigger_output(t);
        ASSERT_TRUE(wait_until(5.0, [&] { return t->done.is_set(); }));
    };
    queue.queue_rp_trigger_output("a", true);
    RpTriggerOutputPtr release = queue.queue_rp_trigger_output_transaction("a", false);
    ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() == 1; }));
    clock_.advance(0.1); // the press comes back late, long after the release was queued
    echo("a", true);
    let_worker_run();
    EXPECT_EQ(board_.count(), 1U) << "let go of again at once";
    clock_.advance(hid_passthrough_min_key_hold_seconds - 0.005);
    let_worker_run();
    EXPECT_EQ(board_.count(), 1U);
    clock_.advance(0.01);
    ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() == 2; }));
    echo("a", false);
    EXPECT_TRUE(release->success);

    // A release that comes after the hold goes out at once.
    queue.queue_rp_trigger_output("b", true);
    ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() == 3; }));
    echo("b", true);
    clock_.advance(hid_passthrough_min_key_hold_seconds + 0.001);
    queue.queue_rp_trigger_output("b", false);
    ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() == 4; }));
    echo("b", false);

    // A reset while a release waits out its hold voids it: the board was let go of anyway.
    queue.queue_rp_trigger_output("c", true);
    ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() == 5; }));
    echo("c", true);
    RpTriggerOutputPtr voided = queue.queue_rp_trigger_output_transaction("c", false);
    let_worker_run();
    queue.reset_rp_trigger_output("test");
    ASSERT_TRUE(wait_until(5.0, [&] { return voided->done.is_set(); }));
    EXPECT_FALSE(voided->success);
    EXPECT_EQ(board_.sent(), (std::vector<std::string>{"KD|a", "KU|a", "KD|b", "KU|b", "KD|c"}));
}

TEST_F(RpTriggerOutputQueueTest, TraceLinesFollowOneTransaction)
{
    qs::support::TempDir dir("qs-rp-queue");
    {
        TraceLog::Options trace_options;
        trace_options.log_dir = dir.path();
        TraceLog log(trace_options);
        RpTriggerOutputQueue queue(clock_, options(ProfileTracer(&log, nullptr)));
        RpTriggerOutputPtr t = queue.queue_rp_trigger_output_transaction("a", true);
        ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() == 1; }));
        clock_.advance(0.0125);
        queue.complete_expected_rp_trigger_output(
            queue.consume_expected_rp_trigger_output("a", true));
        ASSERT_TRUE(wait_until(5.0, [&] { return t->done.is_set(); }));
        let_worker_run(); // the worker's own line about it
        RpTriggerOutputPtr lost = queue.queue_rp_trigger_output_transaction("b", false, "");
        ASSERT_TRUE(wait_until(5.0, [&] { return board_.count() == 2; }));
        clock_.advance(0.3);
        ASSERT_TRUE(wait_until(5.0, [&] { return lost->done.is_set(); }));
        let_worker_run();
        queue.stop_rp_trigger_output_worker();
        log.shutdown_profile_trace();
        const std::vector<std::string> expected = {
            "rp_trigger_queued seq=1 key=a pressed=True reason=passthrough depth=1",
            "rp_trigger_send seq=1 key=a pressed=True reason=passthrough",
            "rp_trigger_hook_match seq=1 key=a pressed=True age=0.0125",
            "rp_trigger_done seq=1 key=a pressed=True success=True latency=0.0125",
            "rp_trigger_queued seq=2 key=b pressed=False reason=passthrough depth=1",
            "rp_trigger_send seq=2 key=b pressed=False reason=passthrough",
            "rp_trigger_timeout seq=2 key=b pressed=False waited=0.250",
            "rp_trigger_reset reason=output_timeout cancelled=0 generation=1",
        };
        EXPECT_EQ(testing::trace_messages(log.profile_hotkey_trace_path()), expected);
    }
}

} // namespace
} // namespace qs::input
