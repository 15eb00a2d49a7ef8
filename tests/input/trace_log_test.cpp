#include "input/trace_log.h"

#include "platform/process_info.h"
#include "support/wait.h"
#include "trace_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qs::input {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::message_of;
using testing::read_lines;
using testing::TempDir;

// Holds the writer at the start of each batch until opened, and counts how often it got there.
class WriterGate {
public:
    std::function<void()> hook()
    {
        return [this] {
            std::unique_lock<std::mutex> lock(mutex_);
            ++arrivals_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        };
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    int arrivals() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }
    // Waits until the writer has come round to a batch start `count` times in total.
    bool wait_for_arrivals(int count, std::chrono::seconds limit = 30s)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return arrivals_ >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrivals_ = 0;
};

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool file_contains_message(const fs::path& path, const std::string& message)
{
    for (const std::string& line : read_lines(path)) {
        if (message_of(line) == message) {
            return true;
        }
    }
    return false;
}

template <typename Pred> bool poll_until(Pred pred, std::chrono::milliseconds limit)
{
    return qs::support::wait_until(std::chrono::duration<double>(limit).count(), pred, 5ms);
}

void write_file(const fs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

class TraceLineFormat : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ")) {
            saved_tz_ = tz;
        }
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override
    {
        if (saved_tz_) {
            setenv("TZ", saved_tz_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> saved_tz_;
};

TEST_F(TraceLineFormat, WallClockPidAndMessage)
{
    using namespace std::chrono;
    struct Case {
        std::int64_t micros_since_epoch;
        std::uint32_t pid;
        std::string message;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {1715116443045000, 8120, "hook_install ok thread=4411",
         "2024-05-07 21:14:03.045 pid=8120 hook_install ok thread=4411\n"},
        // Milliseconds are truncated, never rounded up into the next second.
        {1715116443999999, 7, "x", "2024-05-07 21:14:03.999 pid=7 x\n"},
        {1715116443000000, 7, "x", "2024-05-07 21:14:03.000 pid=7 x\n"},
        {1715116443001999, 7, "x", "2024-05-07 21:14:03.001 pid=7 x\n"},
        // The message goes in unchanged, whatever it holds.
        {946684799500000, 4294967295u, "메시지 a=b  c",
         "1999-12-31 23:59:59.500 pid=4294967295 메시지 a=b  c\n"},
        {946684800000000, 1, "", "2000-01-01 00:00:00.000 pid=1 \n"},
    };
    for (const Case& c : cases) {
        const system_clock::time_point when{
            duration_cast<system_clock::duration>(microseconds{c.micros_since_epoch})};
        EXPECT_EQ(TraceLog::format_trace_line(when, c.pid, c.message), c.expected)
            << c.micros_since_epoch;
    }
}

TEST(TraceLog, SwitchedOffWritesNothingAndSwitchingOnWritesTheNextLineQuickly)
{
    TempDir dir;
    TraceLog log({dir.path(), /*debug_trace_enabled=*/false, {}});
    const fs::path path = log.profile_hotkey_trace_path();
    EXPECT_EQ(path, dir.path() / "profile_hotkey_trace.log");

    log.trace_profile_hotkey("while_off");
    // Several flush intervals: a line that slipped through would be on disk by now.
    std::this_thread::sleep_for(350ms);
    EXPECT_FALSE(file_contains_message(path, "while_off"));

    log.set_profile_trace_enabled(true);
    const auto switched_on = std::chrono::steady_clock::now();
    log.trace_profile_hotkey("debug_logging_enabled");
    // About 0.1 s is the goal; the generous limit only keeps a loaded machine from failing.
    ASSERT_TRUE(
        poll_until([&] { return file_contains_message(path, "debug_logging_enabled"); }, 10s));
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - switched_on).count();
    RecordProperty("switch_on_to_file_seconds", std::to_string(took));

    log.set_profile_trace_enabled(false);
    log.trace_profile_hotkey("off_again");
    log.shutdown_profile_trace();
    const auto lines = read_lines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(message_of(lines[0]), "debug_logging_enabled");
}

TEST(TraceLog, StalledWriterKeepsTheFirstLinesUpToCapacityAndEmittersNeverWait)
{
    TempDir dir;
    WriterGate gate;
    TraceLog log({dir.path(), true, gate.hook()});
    ASSERT_TRUE(gate.wait_for_arrivals(1));

    constexpr int emitted = 33000;
    auto burst = std::async(std::launch::async, [&] {
        for (int i = 0; i < emitted; ++i) {
            log.trace_profile_hotkey("line " + std::to_string(i));
        }
    });
    // An emitter that waited for room would still be waiting here, the writer being held.
    const bool finished = burst.wait_for(60s) == std::future_status::ready;
    gate.open();
    ASSERT_TRUE(finished) << "emitting blocked while the writer was stalled";
    EXPECT_EQ(log.profile_trace_dropped_lines(),
              static_cast<std::uint64_t>(emitted) - PROFILE_DEBUG_TRACE_QUEUE_SIZE);

    log.shutdown_profile_trace();
    const auto lines = read_lines(log.profile_hotkey_trace_path());
    ASSERT_EQ(lines.size(), PROFILE_DEBUG_TRACE_QUEUE_SIZE);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(message_of(lines[i]), "line " + std::to_string(i)) << "at " << i;
    }
}

TEST(TraceLog, ConcurrentEmittersLoseNothingAndKeepEachThreadsOrder)
{
    TempDir dir;
    TraceLog log({dir.path(), true, {}});
    constexpr int threads = 4;
    constexpr int per_thread = 4000; // 16000 lines: below capacity even if the writer lags
    std::vector<std::thread> emitters;
    for (int t = 0; t < threads; ++t) {
        emitters.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                log.trace_profile_hotkey("t" + std::to_string(t) + " n" + std::to_string(i));
            }
        });
    }
    for (auto& e : emitters) {
        e.join();
    }
    log.shutdown_profile_trace();

    std::vector<int> next(threads, 0);
    for (const std::string& line : read_lines(log.profile_hotkey_trace_path())) {
        const std::string msg = message_of(line);
        int t = -1;
        int n = -1;
        ASSERT_EQ(std::sscanf(msg.c_str(), "t%d n%d", &t, &n), 2) << line;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        ASSERT_EQ(n, next[static_cast<std::size_t>(t)]) << "thread " << t << " out of order";
        ++next[static_cast<std::size_t>(t)];
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(next[static_cast<std::size_t>(t)], per_thread) << "thread " << t;
    }
}

#ifdef __linux__
TEST(TraceLog, WriterThreadIsNamedForProcessViewers)
{
    TempDir dir;
    TraceLog log({dir.path(), true, {}});
    // Linux keeps the first 15 characters of a thread name.
    const auto writer_named = [] {
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name == "profile-trace-w") {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(poll_until(writer_named, 10s));
    log.shutdown_profile_trace();
}
#endif

// Message length that makes this process's line exactly `bytes` long, newline included.
std::string message_for_line_bytes(std::size_t bytes)
{
    const std::size_t prefix = TraceLog::format_trace_line(std::chrono::system_clock::now(),
                                                           platform::current_process_id(), "")
                                   .size();
    return std::string(bytes - prefix, 'x');
}

TEST(TraceLogRotation, BatchCrossingTheLimitRotatesAndStartsAFreshFile)
{
    struct Case {
        std::uintmax_t current_size;
        std::size_t line_bytes;
        bool rotates;
    };
    // Exactly at the limit is still allowed; one byte past it rotates.
    const std::vector<Case> cases = {
        {PROFILE_DEBUG_TRACE_MAX_BYTES - 10, 100, true},
        {PROFILE_DEBUG_TRACE_MAX_BYTES - 100, 100, false},
        {PROFILE_DEBUG_TRACE_MAX_BYTES - 99, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current_size);
        TempDir dir;
        const fs::path current = dir.path() / "profile_hotkey_trace.log";
        const fs::path first = dir.path() / "profile_hotkey_trace.1.log";
        const fs::path second = dir.path() / "profile_hotkey_trace.2.log";
        {
            std::ofstream(current, std::ios::binary);
        }
        fs::resize_file(current, c.current_size);
        write_file(first, "previous one\n");
        write_file(second, "previous two\n");

        TraceLog log({dir.path(), true, {}});
        log.trace_profile_hotkey(message_for_line_bytes(c.line_bytes));
        log.shutdown_profile_trace();

        if (c.rotates) {
            EXPECT_EQ(fs::file_size(first), c.current_size);
            EXPECT_EQ(read_all(second), "previous one\n");
            EXPECT_EQ(fs::file_size(current), c.line_bytes);
        } else {
            EXPECT_EQ(fs::file_size(current), c.current_size + c.line_bytes);
            EXPECT_EQ(read_all(first), "previous one\n");
            EXPECT_EQ(read_all(second), "previous two\n");
        }
    }
}

TEST(TraceLogRotation, BackupThatCannotBeReplacedDropsBatchesInsteadOfGrowingTheFile)
{
    TempDir dir;
    const fs::path current = dir.path() / "profile_hotkey_trace.log";
    const fs::path first = dir.path() / "profile_hotkey_trace.1.log";
    const fs::path blocker = dir.path() / "profile_hotkey_trace.2.log";
    const std::uintmax_t start_size = PROFILE_DEBUG_TRACE_MAX_BYTES - 10;
    {
        std::ofstream(current, std::ios::binary);
    }
    fs::resize_file(current, start_size);
    // A non-empty folder where the oldest backup goes: even root cannot delete it with a
    // plain remove, so rotation fails as it does when another program holds a backup open.
    fs::create_directories(blocker / "held");
    write_file(blocker / "held" / "file", "busy");

    WriterGate gate;
    gate.open();
    TraceLog log({dir.path(), true, gate.hook()});
    for (int round = 0; round < 3; ++round) {
        const int seen = gate.arrivals();
        log.trace_profile_hotkey(message_for_line_bytes(100));
        // Two more batch starts: the batch holding the line has been dealt with.
        ASSERT_TRUE(gate.wait_for_arrivals(seen + 2));
        EXPECT_EQ(fs::file_size(current), start_size) << "round " << round;
        EXPECT_FALSE(fs::exists(first));
    }

    // Once the backup is free again the next batch rotates normally.
    fs::remove_all(blocker);
    log.trace_profile_hotkey("after_unblock");
    log.shutdown_profile_trace();
    EXPECT_EQ(fs::file_size(first), start_size);
    const auto lines = read_lines(current);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(message_of(lines[0]), "after_unblock");
}

TEST(TraceLog, LogFolderThatCannotBeCreatedNeverCrashesAndBoundsTheQueue)
{
    TempDir dir;
    const fs::path obstacle = dir.path() / "data";
    write_file(obstacle, "a regular file where the data folder should be");
    TraceLog log({obstacle / "logs", true, {}});

    for (std::size_t i = 0; i < PROFILE_DEBUG_TRACE_QUEUE_SIZE + 25; ++i) {
        log.trace_profile_hotkey("line");
    }
    // The writer gave up, so nothing drains: everything past capacity is refused.
    EXPECT_EQ(log.profile_trace_dropped_lines(), 25u);
    log.shutdown_profile_trace();
    EXPECT_TRUE(fs::is_regular_file(obstacle));
    EXPECT_EQ(read_all(obstacle), "a regular file where the data folder should be");
}

TEST(TraceLogShutdown, WritesEveryQueuedLineAndASecondCallReturnsAtOnce)
{
    TempDir dir;
    WriterGate gate;
    TraceLog log({dir.path(), true, gate.hook()});
    ASSERT_TRUE(gate.wait_for_arrivals(1));
    constexpr int queued = 5000;
    for (int i = 0; i < queued; ++i) {
        log.trace_profile_hotkey("queued " + std::to_string(i));
    }
    auto shutdown = std::async(std::launch::async, [&] { log.shutdown_profile_trace(); });
    ASSERT_TRUE(poll_until([&] { return !log.profile_trace_accepting(); }, 10s));
    // Still held by the gate: shutdown must be waiting for the writer, not done.
    EXPECT_EQ(shutdown.wait_for(50ms), std::future_status::timeout);
    gate.open();
    ASSERT_EQ(shutdown.wait_for(30s), std::future_status::ready);

    const auto lines = read_lines(log.profile_hotkey_trace_path());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(queued));
    EXPECT_EQ(message_of(lines.front()), "queued 0");
    EXPECT_EQ(message_of(lines.back()), "queued " + std::to_string(queued - 1));

    const auto again = std::chrono::steady_clock::now();
    log.shutdown_profile_trace();
    EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);
}

TEST(TraceLogShutdown, LineEmittedAfterShutdownBeganIsNotWritten)
{
    TempDir dir;
    WriterGate gate;
    TraceLog log({dir.path(), true, gate.hook()});
    ASSERT_TRUE(gate.wait_for_arrivals(1));
    log.trace_profile_hotkey("before_shutdown");
    auto shutdown = std::async(std::launch::async, [&] { log.shutdown_profile_trace(); });
    ASSERT_TRUE(poll_until([&] { return !log.profile_trace_accepting(); }, 10s));
    // The writer has not drained yet (it is held), so only the accept check can keep this out.
    log.trace_profile_hotkey("after_shutdown_began");
    gate.open();
    ASSERT_EQ(shutdown.wait_for(30s), std::future_status::ready);

    const auto lines = read_lines(log.profile_hotkey_trace_path());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(message_of(lines[0]), "before_shutdown");
}

} // namespace
} // namespace qs::input
