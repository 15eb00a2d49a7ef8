#include "input/trace_log.h"

#include "platform/process_info.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <system_error>

namespace qs::input {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t DATE_TIME_LENGTH = 19; // "YYYY-MM-DD HH:MM:SS"

void put_digits(char* out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

void write_date_time(char* out, int year, int month, int day, int hour, int minute, int second)
{
    put_digits(out, year, 4);
    out[4] = '-';
    put_digits(out + 5, month, 2);
    out[7] = '-';
    put_digits(out + 8, day, 2);
    out[10] = ' ';
    put_digits(out + 11, hour, 2);
    out[13] = ':';
    put_digits(out + 14, minute, 2);
    out[16] = ':';
    put_digits(out + 17, second, 2);
}

// The local date and time of one second. Converting to local time is the slow part of a trace
// line (time-zone rules), and a burst of lines shares its second, so each thread keeps the text
// of the last second it formatted.
void local_date_time_text(std::int64_t epoch_second, char* out)
{
    struct Cache {
        std::int64_t second = std::numeric_limits<std::int64_t>::min();
        char text[DATE_TIME_LENGTH] = {};
    };
    thread_local Cache cache;
    if (cache.second != epoch_second) {
        std::tm tm{};
        if (platform::local_time(static_cast<std::time_t>(epoch_second), tm)) {
            write_date_time(cache.text, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                            tm.tm_min, tm.tm_sec);
        } else {
            // No local-time rules for this instant: UTC is better than no time at all.
            using namespace std::chrono;
            const sys_seconds at{seconds{epoch_second}};
            const auto day = floor<days>(at);
            const year_month_day ymd{day};
            const hh_mm_ss hms{at - day};
            write_date_time(cache.text, static_cast<int>(ymd.year()),
                            static_cast<int>(static_cast<unsigned>(ymd.month())),
                            static_cast<int>(static_cast<unsigned>(ymd.day())),
                            static_cast<int>(hms.hours().count()),
                            static_cast<int>(hms.minutes().count()),
                            static_cast<int>(hms.seconds().count()));
        }
        cache.second = epoch_second;
    }
    std::copy(cache.text, cache.text + DATE_TIME_LENGTH, out);
}

fs::path backup_path(const fs::path& current, int number)
{
    fs::path name = current.stem();
    name += "." + std::to_string(number);
    name += current.extension();
    return current.parent_path() / name;
}

bool path_exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::uintmax_t size_or_zero(const fs::path& path)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

} // namespace

TraceLog::TraceLog(Options options)
    : log_dir_(std::move(options.log_dir)), trace_path_(log_dir_ / PROFILE_DEBUG_TRACE_FILE),
      writer_batch_hook_(std::move(options.writer_batch_hook)),
      pid_(platform::current_process_id()),
      profile_trace_runtime_enabled_(options.debug_trace_enabled),
      profile_trace_queue_(PROFILE_DEBUG_TRACE_QUEUE_SIZE)
{
    try {
        profile_trace_thread_ = std::thread([this] { profile_trace_worker_loop(); });
        writer_thread_id_ = profile_trace_thread_.get_id();
    } catch (...) {
        // Without a writer the ring fills and further lines are dropped, as with a log folder
        // that cannot be created; tracing is diagnostics and must not stop the program.
    }
}

TraceLog::~TraceLog()
{
    shutdown_profile_trace();
    std::lock_guard<std::mutex> join_guard(join_lock_);
    if (profile_trace_thread_.joinable()) {
        // Only reachable when the writer itself destroyed the log; it ends on its own.
        profile_trace_thread_.detach();
    }
}

std::string TraceLog::format_trace_line(std::chrono::system_clock::time_point when,
                                        std::uint32_t pid, std::string_view message)
{
    using namespace std::chrono;
    const auto since_epoch = when.time_since_epoch();
    const auto whole_seconds = floor<seconds>(since_epoch);
    const auto millis = duration_cast<milliseconds>(since_epoch - whole_seconds).count();

    char prefix[DATE_TIME_LENGTH + 4 + 5 + 10 + 1];
    char* p = prefix;
    local_date_time_text(static_cast<std::int64_t>(whole_seconds.count()), p);
    p += DATE_TIME_LENGTH;
    *p++ = '.';
    put_digits(p, static_cast<int>(millis), 3);
    p += 3;
    constexpr std::string_view pid_label = " pid=";
    p = std::copy(pid_label.begin(), pid_label.end(), p);
    p = std::to_chars(p, prefix + sizeof(prefix), pid).ptr;

    std::string line;
    line.reserve(static_cast<std::size_t>(p - prefix) + 1 + message.size() + 1);
    line.append(prefix, p);
    line.push_back(' ');
    line.append(message);
    line.push_back('\n');
    return line;
}

void TraceLog::trace_profile_hotkey(std::string_view message) noexcept
{
    if (!profile_trace_runtime_enabled_.load(std::memory_order_relaxed)) {
        return;
    }
    try {
        // Formatted before the lock, and freed after it (declared before the guard) when the
        // line is refused, so the lock covers only the accept check and the move into the ring.
        std::string line = format_trace_line(std::chrono::system_clock::now(), pid_, message);
        bool wake_writer = false;
        {
            std::lock_guard<std::mutex> guard(profile_trace_state_lock_);
            if (!profile_trace_accepting_) {
                return;
            }
            if (queue_count_ >= profile_trace_queue_.size()) {
                ++dropped_lines_;
                return;
            }
            std::size_t slot = queue_head_ + queue_count_;
            if (slot >= profile_trace_queue_.size()) {
                slot -= profile_trace_queue_.size();
            }
            queued_bytes_ += line.size();
            profile_trace_queue_[slot] = std::move(line);
            ++queue_count_;
            // The writer sleeps until its batch deadline; only a full batch's worth of lines
            // is worth waking it early for.
            if (writer_waiting_ && queued_bytes_ >= writer_wake_bytes_) {
                writer_waiting_ = false;
                wake_writer = true;
            }
        }
        if (wake_writer) {
            profile_trace_wakeup_.notify_one();
        }
    } catch (...) {
        // Tracing never fails towards the caller.
    }
}

void TraceLog::set_profile_trace_enabled(bool enabled) noexcept
{
    profile_trace_runtime_enabled_.store(enabled, std::memory_order_relaxed);
}

void TraceLog::shutdown_profile_trace() noexcept
{
    {
        std::lock_guard<std::mutex> guard(profile_trace_state_lock_);
        profile_trace_accepting_ = false;
        profile_trace_stop_ = true;
    }
    profile_trace_wakeup_.notify_all();
    if (std::this_thread::get_id() == writer_thread_id_) {
        return;
    }
    try {
        std::lock_guard<std::mutex> join_guard(join_lock_);
        if (profile_trace_thread_.joinable()) {
            profile_trace_thread_.join();
        }
    } catch (...) {
        // join only throws for a thread that cannot be joined; nothing is left to wait for.
    }
}

bool TraceLog::profile_trace_accepting() const
{
    std::lock_guard<std::mutex> guard(profile_trace_state_lock_);
    return profile_trace_accepting_;
}

std::uint64_t TraceLog::profile_trace_dropped_lines() const
{
    std::lock_guard<std::mutex> guard(profile_trace_state_lock_);
    return dropped_lines_;
}

bool TraceLog::gather_batch(std::vector<std::string>& lines)
{
    using clock = std::chrono::steady_clock;
    const auto deadline =
        clock::now() + std::chrono::duration_cast<clock::duration>(
                           std::chrono::duration<double>(PROFILE_DEBUG_TRACE_FLUSH_SECONDS));
    std::size_t batch_bytes = 0;
    std::unique_lock<std::mutex> guard(profile_trace_state_lock_);
    for (;;) {
        while (queue_count_ > 0 && batch_bytes < PROFILE_DEBUG_TRACE_BATCH_BYTES) {
            std::string& slot = profile_trace_queue_[queue_head_];
            batch_bytes += slot.size();
            queued_bytes_ -= slot.size();
            lines.push_back(std::move(slot));
            queue_head_ = queue_head_ + 1 == profile_trace_queue_.size() ? 0 : queue_head_ + 1;
            --queue_count_;
        }
        if (batch_bytes >= PROFILE_DEBUG_TRACE_BATCH_BYTES) {
            break;
        }
        if (profile_trace_stop_ && queue_count_ == 0) {
            break;
        }
        if (clock::now() >= deadline) {
            break;
        }
        writer_waiting_ = true;
        writer_wake_bytes_ = PROFILE_DEBUG_TRACE_BATCH_BYTES - batch_bytes;
        profile_trace_wakeup_.wait_until(guard, deadline);
        writer_waiting_ = false;
    }
    return profile_trace_stop_ && queue_count_ == 0;
}

bool TraceLog::rotate_profile_trace_files()
{
    try {
        for (int n = PROFILE_DEBUG_TRACE_BACKUP_COUNT; n >= 1; --n) {
            const fs::path target = backup_path(trace_path_, n);
            const fs::path source = n == 1 ? trace_path_ : backup_path(trace_path_, n - 1);
            std::error_code ec;
            if (path_exists(target)) {
                fs::remove(target, ec);
                if (ec) {
                    return false;
                }
            }
            if (path_exists(source)) {
                fs::rename(source, target, ec);
                if (ec) {
                    return false;
                }
            }
        }
        return !path_exists(trace_path_);
    } catch (...) {
        return false;
    }
}

void TraceLog::profile_trace_worker_loop() noexcept
{
    try {
        platform::set_current_thread_name("profile-trace-writer");

        std::error_code ec;
        fs::create_directories(log_dir_, ec);
        if (!fs::is_directory(log_dir_, ec)) {
            // Nowhere to write: the writer ends, the ring fills up and later lines are dropped.
            return;
        }
        std::uintmax_t size = size_or_zero(trace_path_);
        std::ofstream file;
        std::vector<std::string> lines;
        lines.reserve(1024);
        std::string block;
        block.reserve(PROFILE_DEBUG_TRACE_BATCH_BYTES * 2);

        for (;;) {
            if (writer_batch_hook_) {
                writer_batch_hook_();
            }
            const bool drained = gather_batch(lines);
            if (!lines.empty()) {
                block.clear();
                for (const std::string& line : lines) {
                    block += line;
                }
                lines.clear();

                bool write_block = true;
                // A batch always goes into an empty file, however large; a file that holds
                // data is rotated before it would grow past the limit.
                if (size > 0 && size + block.size() > PROFILE_DEBUG_TRACE_MAX_BYTES) {
                    file.close();
                    file.clear();
                    if (rotate_profile_trace_files()) {
                        size = 0;
                    } else {
                        // A backup held open elsewhere: drop this batch rather than grow the
                        // file past the limit, and try again with the next one.
                        size = size_or_zero(trace_path_);
                        write_block = false;
                    }
                }
                if (write_block) {
                    if (!file.is_open()) {
                        file.clear();
                        // Unbuffered, so each batch reaches the file in one write call.
                        file.rdbuf()->pubsetbuf(nullptr, 0);
                        file.open(trace_path_, std::ios::binary | std::ios::app);
                    }
                    if (file.is_open() &&
                        file.write(block.data(), static_cast<std::streamsize>(block.size()))) {
                        size += block.size();
                    } else {
                        // The batch is lost; reopen for the next one, and believe the file
                        // system rather than our count about how much got written.
                        file.close();
                        file.clear();
                        size = size_or_zero(trace_path_);
                    }
                }
            }
            if (drained) {
                break;
            }
        }
        file.close();
    } catch (...) {
        // Nothing leaves the writer thread; the trace simply stops.
    }
}

} // namespace qs::input
