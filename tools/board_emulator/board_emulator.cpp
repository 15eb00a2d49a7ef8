#include "board_emulator/board_emulator.h"

#include "board_emulator/board_executor.h"
#include "board_emulator/config_store.h"
#include "board_emulator/line_splitter.h"
#include "board_emulator/pty_endpoint.h"
#include "platform/clock.h"
#include "platform/process_info.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace qs::emu {
namespace {

// Lines waiting for the executor before the reader stops taking more from the pty. The PC's
// writes then block in the pty buffer, which is how a real board's USB flow control looks: slow,
// never lossy.
constexpr std::size_t kMaxQueuedLines = 8192;
constexpr std::size_t kMaxLogEntries = 200'000;
constexpr int kReplyWriteTimeoutMs = 500;

std::chrono::steady_clock::time_point to_time_point(double seconds)
{
    using namespace std::chrono;
    return steady_clock::time_point(
        duration_cast<steady_clock::duration>(duration<double>(seconds)));
}

} // namespace

struct BoardEmulator::Impl {
    explicit Impl(EmulatorOptions opts)
        : options(std::move(opts)), store(options.store_file, options.store_capacity),
          executor(options, store)
    {}

    double now() const { return platform::SteadyClock::instance().now(); }

    // Lock order: lifecycle_mutex, then mutex, then write_mutex. The sink and the observer are
    // called with none of these held, so they may call back into the emulator.

    // ---- state shared by all threads, under `mutex` ----
    EmulatorOptions options;
    ConfigStore store;
    mutable std::mutex mutex;
    std::condition_variable exec_cv;
    std::condition_variable drain_cv;
    mutable std::condition_variable log_cv;
    BoardExecutor executor;
    std::vector<LoggedLine> log;
    std::uint64_t wake_seq = 0;
    bool stop_requested = false;
    bool running = false;
    std::string last_error;

    // ---- replies, under `write_mutex` ----
    struct Reply {
        double due;
        std::string bytes;
    };
    std::mutex write_mutex;
    std::condition_variable write_cv;
    std::deque<Reply> replies;
    bool writer_stop = false;
    bool silent = false;
    int reply_delay_ms = 0;
    std::string junk;
    std::atomic<int> hid_delay_ms{0};

    std::recursive_mutex sink_mutex;
    HidSink* sink = nullptr;
    std::recursive_mutex observer_mutex;
    std::function<void(const LoggedLine&)> observer;

    // Only start() and stop() touch these, and never while the threads run.
    PtyEndpoint pty;
    int wake_pipe[2] = {-1, -1};
    std::thread reader;
    std::thread executor_thread;
    std::thread writer;
    std::string port;
    std::string slave;
    std::mutex lifecycle_mutex;

    void append_log_locked(std::vector<LoggedLine>& entries)
    {
        if (entries.empty()) {
            return;
        }
        if (log.size() + entries.size() > kMaxLogEntries) {
            log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() / 2));
        }
        log.insert(log.end(), entries.begin(), entries.end());
        log_cv.notify_all();
    }

    void notify_observer(const std::vector<LoggedLine>& entries)
    {
        std::lock_guard lk(observer_mutex);
        if (!observer) {
            return;
        }
        for (const auto& e : entries) {
            try {
                observer(e);
            } catch (...) {
                // An observer's failure must not take the board down.
            }
        }
    }

    void notice(const std::string& text, const std::string& note = {})
    {
        std::vector<LoggedLine> entries{LoggedLine{now(), "#" + text, note}};
        {
            std::lock_guard lk(mutex);
            append_log_locked(entries);
        }
        notify_observer(entries);
    }

    void send_replies(const std::vector<std::string>& lines)
    {
        if (lines.empty()) {
            return;
        }
        std::lock_guard lk(write_mutex);
        if (silent || writer_stop) {
            return;
        }
        std::string bytes;
        for (const auto& l : lines) {
            bytes += junk;
            bytes += l;
            bytes += '\n';
        }
        double due = now() + reply_delay_ms / 1000.0;
        // A shorter delay set later must not overtake an earlier reply.
        if (!replies.empty()) {
            due = std::max(due, replies.back().due);
        }
        replies.push_back(Reply{due, std::move(bytes)});
        write_cv.notify_all();
    }

    void send_hid(const HidEvent& e)
    {
        if (sink == nullptr) {
            return;
        }
        try {
            switch (e.kind) {
            case HidEvent::Kind::Key:
                sink->key(e.key, e.down);
                break;
            case HidEvent::Kind::Button:
                sink->button(e.button, e.down);
                break;
            case HidEvent::Kind::Wheel:
                sink->wheel(e.a);
                break;
            case HidEvent::Kind::Move:
                sink->move(e.a, e.b);
                break;
            }
        } catch (...) {
            // The sink is a test or desktop model; the board goes on regardless.
        }
    }

    void dispatch(ExecutorOutput& out)
    {
        // Lines and reports in the order the board carried them out: each line is shown before
        // the reports it made, and after the reports of the lines before it (a loop or a jiggle
        // may send reports between two lines).
        std::size_t sent = 0;
        const auto send_until = [&](std::size_t end) {
            if (sent >= end) {
                return;
            }
            if (const int delay = hid_delay_ms.load(); delay > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            }
            std::lock_guard lk(sink_mutex);
            for (; sent < end && sent < out.hid.size(); ++sent) {
                send_hid(out.hid[sent]);
            }
        };
        for (std::size_t i = 0; i < out.log.size(); ++i) {
            send_until(i < out.hid_before_log.size() ? out.hid_before_log[i] : 0);
            notify_observer({out.log[i]});
        }
        send_until(out.hid.size());
        // Replies last, so that whoever waits for one has seen the output it confirms.
        send_replies(out.replies);
    }

    void executor_loop()
    {
        // Named so that a harness can find the board's threads (and give them priority).
        platform::set_current_thread_name("qs-board-exec");
        try {
            std::unique_lock lk(mutex);
            while (!stop_requested) {
                ExecutorOutput out;
                const double due = executor.run(now(), out);
                append_log_locked(out.log);
                drain_cv.notify_all();
                if (!out.hid.empty() || !out.replies.empty() || !out.log.empty()) {
                    lk.unlock();
                    dispatch(out);
                    lk.lock();
                    continue;
                }
                const std::uint64_t seen = wake_seq;
                auto woken = [&] { return stop_requested || wake_seq != seen; };
                if (due == BoardExecutor::kIdle) {
                    exec_cv.wait(lk, woken);
                } else {
                    exec_cv.wait_until(lk, to_time_point(due), woken);
                }
            }
        } catch (const std::exception& e) {
            notice("executor stopped", e.what());
        } catch (...) {
            notice("executor stopped");
        }
    }

    void handle_pieces(std::vector<LineSplitter::Piece>& pieces)
    {
        std::vector<LoggedLine> entries;
        std::vector<std::string> out_replies;
        {
            std::lock_guard lk(mutex);
            const double t = now();
            for (auto& p : pieces) {
                if (p.overlong) {
                    entries.push_back(LoggedLine{t, p.line,
                                                 "over-long line dropped (" +
                                                     std::to_string(p.length) + " bytes)"});
                    continue;
                }
                std::string_view v(p.line);
                while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) {
                    v.remove_suffix(1);
                }
                while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) {
                    v.remove_prefix(1);
                }
                if (v == "IDENTIFY") {
                    // Answered at once: it has no output to keep in order, and a PC scanning
                    // ports must not wait behind a long "WT".
                    out_replies.push_back(executor.identity_line());
                    entries.push_back(LoggedLine{t, std::string(v), {}});
                    continue;
                }
                executor.push_line(std::move(p.line));
            }
            append_log_locked(entries);
            // Queued before the executor hears of the later lines, so an identity asked for
            // before a "SYNC" is also answered before it.
            send_replies(out_replies);
            ++wake_seq;
            exec_cv.notify_all();
        }
        pieces.clear();
        notify_observer(entries);
    }

    void reader_loop()
    {
        platform::set_current_thread_name("qs-board-read");
        try {
            LineSplitter splitter(options.max_line_length);
            std::vector<LineSplitter::Piece> pieces;
            char buf[4096];
            const int master = pty.master_fd();
            while (true) {
                {
                    std::unique_lock lk(mutex);
                    if (stop_requested) {
                        break;
                    }
                    if (executor.queued_lines() > kMaxQueuedLines) {
                        drain_cv.wait_for(lk, std::chrono::milliseconds(20));
                        continue;
                    }
                }
                pollfd fds[2] = {{master, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
                const int r = ::poll(fds, 2, 200);
                if (r < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    notice("reader poll failed", std::strerror(errno));
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
                if (fds[1].revents != 0) {
                    break;
                }
                if ((fds[0].revents & POLLIN) != 0) {
                    const ssize_t n = ::read(master, buf, sizeof buf);
                    if (n > 0) {
                        splitter.feed(buf, static_cast<std::size_t>(n), pieces);
                        if (!pieces.empty()) {
                            handle_pieces(pieces);
                        }
                        continue;
                    }
                    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                        continue;
                    }
                }
                if ((fds[0].revents & (POLLHUP | POLLERR)) != 0 || (fds[0].revents & POLLIN) != 0) {
                    // No reader on the other side right now; a PC that reopens finds us here.
                    splitter.reset();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        } catch (const std::exception& e) {
            notice("reader stopped", e.what());
        } catch (...) {
            notice("reader stopped");
        }
    }

    bool write_bytes(const std::string& bytes)
    {
        const int master = pty.master_fd();
        std::size_t done = 0;
        const double deadline = now() + kReplyWriteTimeoutMs / 1000.0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            const double left = deadline - now();
            if (left <= 0) {
                return false;
            }
            pollfd fds[2] = {{master, POLLOUT, 0}, {wake_pipe[0], POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(left * 1000) + 1);
            if (fds[1].revents != 0) {
                return false;
            }
        }
        return true;
    }

    void writer_loop()
    {
        platform::set_current_thread_name("qs-board-write");
        try {
            std::unique_lock lk(write_mutex);
            while (!writer_stop) {
                if (replies.empty()) {
                    write_cv.wait(lk);
                    continue;
                }
                const double due = replies.front().due;
                if (due > now()) {
                    write_cv.wait_until(lk, to_time_point(due));
                    continue;
                }
                Reply reply = std::move(replies.front());
                replies.pop_front();
                lk.unlock();
                const bool ok = write_bytes(reply.bytes);
                if (!ok) {
                    std::string shown = reply.bytes.substr(0, 64);
                    while (!shown.empty() && shown.back() == '\n') {
                        shown.pop_back();
                    }
                    notice("reply dropped", "nobody reads the port: " + shown);
                }
                lk.lock();
            }
        } catch (const std::exception& e) {
            notice("writer stopped", e.what());
        } catch (...) {
            notice("writer stopped");
        }
    }

    // Ends the threads, cuts the power and closes the port. Called under lifecycle_mutex.
    void shut_down()
    {
        {
            std::lock_guard lk(mutex);
            stop_requested = true;
            exec_cv.notify_all();
            drain_cv.notify_all();
        }
        {
            std::lock_guard lk(write_mutex);
            writer_stop = true;
            replies.clear();
            write_cv.notify_all();
        }
        const char byte = 1;
        [[maybe_unused]] const ssize_t w = ::write(wake_pipe[1], &byte, 1);
        for (std::thread* t : {&reader, &writer, &executor_thread}) {
            if (t->joinable()) {
                t->join();
            }
        }
        ExecutorOutput out;
        {
            std::lock_guard lk(mutex);
            executor.power_off(now(), out);
            running = false;
            port.clear();
            slave.clear();
        }
        dispatch(out);
        pty.remove_link(options.link_path);
        pty.close();
        ::close(wake_pipe[0]);
        ::close(wake_pipe[1]);
        wake_pipe[0] = wake_pipe[1] = -1;
    }
};

BoardEmulator::BoardEmulator(EmulatorOptions options)
    : impl_(std::make_unique<Impl>(std::move(options)))
{}

BoardEmulator::~BoardEmulator()
{
    stop();
}

bool BoardEmulator::start()
{
    Impl& d = *impl_;
    std::lock_guard life(d.lifecycle_mutex);
    if (d.running) {
        return true;
    }
    std::string error;
    std::string store_problem;
    {
        std::lock_guard lk(d.mutex);
        store_problem = d.store.load();
    }
    if (!store_problem.empty()) {
        d.notice("store", store_problem);
    }
    if (!d.pty.open(error)) {
        std::lock_guard lk(d.mutex);
        d.last_error = error;
        return false;
    }
    if (!d.pty.make_link(d.options.link_path, error, port_description(d.options.kind))) {
        d.pty.close();
        std::lock_guard lk(d.mutex);
        d.last_error = error;
        return false;
    }
    if (::pipe2(d.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        const std::string why = std::strerror(errno);
        d.pty.remove_link(d.options.link_path);
        d.pty.close();
        std::lock_guard lk(d.mutex);
        d.last_error = "cannot create wake pipe: " + why;
        return false;
    }
    {
        std::lock_guard lk(d.mutex);
        d.stop_requested = false;
        d.running = true;
        d.last_error.clear();
        d.slave = d.pty.slave_path();
        d.port = d.options.link_path.empty() ? d.slave : d.options.link_path;
    }
    {
        std::lock_guard lk(d.write_mutex);
        d.writer_stop = false;
        d.replies.clear();
    }
    try {
        d.executor_thread = std::thread([&d] { d.executor_loop(); });
        d.writer = std::thread([&d] { d.writer_loop(); });
        d.reader = std::thread([&d] { d.reader_loop(); });
    } catch (const std::system_error& e) {
        d.shut_down();
        std::lock_guard lk(d.mutex);
        d.last_error = std::string("cannot start threads: ") + e.what();
        return false;
    }
    return true;
}

void BoardEmulator::stop()
{
    Impl& d = *impl_;
    std::lock_guard life(d.lifecycle_mutex);
    if (d.running) {
        d.shut_down();
    }
}

void BoardEmulator::unplug()
{
    stop();
}

std::string port_description(char kind)
{
    if (kind == 'A') {
        return "vid=2341\npid=8036\ndescription=Wicket (Arduino Leonardo, board emulator)\n"
               "manufacturer=Quillstream board emulator\n";
    }
    return "vid=2E8A\npid=000A\ndescription=Corvid (RP2040, board emulator)\n"
           "manufacturer=Quillstream board emulator\n";
}

std::string BoardEmulator::port_path() const
{
    std::lock_guard lk(impl_->mutex);
    return impl_->port;
}

std::string BoardEmulator::slave_path() const
{
    std::lock_guard lk(impl_->mutex);
    return impl_->slave;
}

bool BoardEmulator::running() const
{
    std::lock_guard lk(impl_->mutex);
    return impl_->running;
}

std::string BoardEmulator::last_error() const
{
    std::lock_guard lk(impl_->mutex);
    return impl_->last_error;
}

std::string BoardEmulator::identity_line() const
{
    std::lock_guard lk(impl_->mutex);
    return impl_->executor.identity_line();
}

void BoardEmulator::set_silent(bool on)
{
    std::lock_guard lk(impl_->write_mutex);
    impl_->silent = on;
}

void BoardEmulator::set_sync_replies(bool on)
{
    std::lock_guard lk(impl_->mutex);
    impl_->executor.set_sync_replies(on);
}

void BoardEmulator::set_error_replies(bool on)
{
    std::lock_guard lk(impl_->mutex);
    impl_->executor.set_error_replies(on);
}

void BoardEmulator::set_reply_delay_ms(int ms)
{
    std::lock_guard lk(impl_->write_mutex);
    impl_->reply_delay_ms = std::max(0, ms);
}

void BoardEmulator::set_hid_delay_ms(int ms)
{
    impl_->hid_delay_ms.store(std::max(0, ms));
}

void BoardEmulator::set_junk_before_replies(std::string bytes)
{
    std::lock_guard lk(impl_->write_mutex);
    impl_->junk = std::move(bytes);
}

void BoardEmulator::send_raw(std::string bytes)
{
    Impl& d = *impl_;
    std::lock_guard lk(d.write_mutex);
    if (d.writer_stop || bytes.empty()) {
        return;
    }
    const double due = d.replies.empty() ? d.now() : std::max(d.now(), d.replies.back().due);
    d.replies.push_back(Impl::Reply{due, std::move(bytes)});
    d.write_cv.notify_all();
}

void BoardEmulator::set_hid_sink(HidSink* sink)
{
    std::lock_guard lk(impl_->sink_mutex);
    impl_->sink = sink;
}

void BoardEmulator::set_line_observer(std::function<void(const LoggedLine&)> observer)
{
    std::lock_guard lk(impl_->observer_mutex);
    impl_->observer = std::move(observer);
}

std::vector<LoggedLine> BoardEmulator::command_log() const
{
    std::lock_guard lk(impl_->mutex);
    return impl_->log;
}

void BoardEmulator::clear_log()
{
    std::lock_guard lk(impl_->mutex);
    impl_->log.clear();
}

bool BoardEmulator::wait_for_line(const std::string& line_prefix, double timeout_s) const
{
    const Impl& d = *impl_;
    std::unique_lock lk(d.mutex);
    const auto deadline = to_time_point(d.now() + std::max(0.0, timeout_s));
    return d.log_cv.wait_until(lk, deadline, [&] {
        for (const auto& e : d.log) {
            if (e.line.starts_with(line_prefix)) {
                return true;
            }
        }
        return false;
    });
}

std::set<std::string> BoardEmulator::held_keys() const
{
    std::lock_guard lk(impl_->mutex);
    return impl_->executor.held_keys();
}

std::set<char> BoardEmulator::held_buttons() const
{
    std::lock_guard lk(impl_->mutex);
    return impl_->executor.held_buttons();
}

bool BoardEmulator::repeat_loop_running() const
{
    std::lock_guard lk(impl_->mutex);
    return impl_->executor.repeat_loop_running();
}

bool BoardEmulator::jiggle_running() const
{
    std::lock_guard lk(impl_->mutex);
    return impl_->executor.jiggle_running();
}

std::optional<std::string> BoardEmulator::stored_config() const
{
    std::lock_guard lk(impl_->mutex);
    return impl_->store.payload();
}

int BoardEmulator::pointer_x() const
{
    std::lock_guard lk(impl_->mutex);
    return impl_->executor.pointer_x();
}

int BoardEmulator::pointer_y() const
{
    std::lock_guard lk(impl_->mutex);
    return impl_->executor.pointer_y();
}

} // namespace qs::emu
