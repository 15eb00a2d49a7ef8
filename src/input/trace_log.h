#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qs::input {

inline constexpr std::string_view PROFILE_DEBUG_TRACE_FILE = "profile_hotkey_trace.log";
inline constexpr std::uintmax_t PROFILE_DEBUG_TRACE_MAX_BYTES = 10485760;
inline constexpr int PROFILE_DEBUG_TRACE_BACKUP_COUNT = 2;
inline constexpr std::size_t PROFILE_DEBUG_TRACE_QUEUE_SIZE = 32768;
inline constexpr std::size_t PROFILE_DEBUG_TRACE_BATCH_BYTES = 65536;
inline constexpr double PROFILE_DEBUG_TRACE_FLUSH_SECONDS = 0.1;

// The diagnostic trace of the input path. Any thread, the low-level hook threads included, may
// emit a line at any moment: emitting formats the line, takes one short lock and puts the line
// on a bounded ring without waiting. A single writer thread batches the ring into a rotating
// file, so no emitter ever waits on the disk.
class TraceLog {
public:
    struct Options {
        // Folder of the trace files (the "logs" folder of the data folder).
        std::filesystem::path log_dir;
        // The setting "debug_logging_enabled"; the writer starts either way.
        bool debug_trace_enabled = true;
        // Runs on the writer thread each time it opens a batch. A test holds the writer here to
        // fill the queue; production leaves it empty.
        std::function<void()> writer_batch_hook;
    };

    explicit TraceLog(Options options);
    ~TraceLog();

    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // Emits one line. Never blocks on the writer and never fails towards the caller: a line that
    // cannot be formatted or queued (switch off, queue full, shutdown begun) is dropped.
    void trace_profile_hotkey(std::string_view message) noexcept;

    void set_profile_trace_enabled(bool enabled) noexcept;
    bool profile_trace_runtime_enabled() const noexcept
    {
        return profile_trace_runtime_enabled_.load(std::memory_order_relaxed);
    }

    // Stops accepting lines, lets the writer write everything already queued and waits for it to
    // end (unless called on the writer thread itself). Later calls return at once.
    void shutdown_profile_trace() noexcept;
    bool profile_trace_accepting() const;

    std::filesystem::path profile_hotkey_trace_path() const { return trace_path_; }

    // Lines refused because the queue was full; the file does not say it lost them, this does.
    std::uint64_t profile_trace_dropped_lines() const;

    // "{date} {time}.{millis} pid={pid} {message}\n" in local wall-clock time, milliseconds
    // truncated. Exposed for tests; emitting uses it.
    static std::string format_trace_line(std::chrono::system_clock::time_point when,
                                         std::uint32_t pid, std::string_view message);

private:
    void profile_trace_worker_loop() noexcept;
    bool gather_batch(std::vector<std::string>& lines);
    bool rotate_profile_trace_files();

    const std::filesystem::path log_dir_;
    const std::filesystem::path trace_path_;
    const std::function<void()> writer_batch_hook_;
    const std::uint32_t pid_;

    std::atomic<bool> profile_trace_runtime_enabled_;

    // Guards the accept flag, the stop flag and the ring. Held only for the accept check and a
    // non-waiting put (emitters) or for moving a batch's lines out (writer).
    mutable std::mutex profile_trace_state_lock_;
    std::condition_variable profile_trace_wakeup_;
    bool profile_trace_accepting_ = true;
    bool profile_trace_stop_ = false;
    bool writer_waiting_ = false;
    std::size_t writer_wake_bytes_ = 0;
    // A fixed ring: a put never allocates under the lock, it only moves the line in.
    std::vector<std::string> profile_trace_queue_;
    std::size_t queue_head_ = 0;
    std::size_t queue_count_ = 0;
    std::size_t queued_bytes_ = 0;
    std::uint64_t dropped_lines_ = 0;

    std::mutex join_lock_;
    std::thread profile_trace_thread_;
    std::thread::id writer_thread_id_;
};

} // namespace qs::input
