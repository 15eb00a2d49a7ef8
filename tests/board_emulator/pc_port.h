#pragma once

// The PC end of the emulator's pty for tests, opened as the application's port opens it.

#include "platform/clock.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace qs::emu {

inline double now()
{
    return platform::SteadyClock::instance().now();
}

// Lines read from a file descriptor with poll() time-outs, keeping a partial line for the next
// call. Does not own the descriptor.
class FdLineReader {
public:
    void set_fd(int fd) { fd_ = fd; }

    // One line without its line feed, or nothing when none arrives in time or the other end is
    // gone.
    std::optional<std::string> read_line(double timeout_s)
    {
        const double deadline = now() + timeout_s;
        while (true) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const double left = deadline - now();
            if (left <= 0) {
                return std::nullopt;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) {
                continue;
            }
            char buf[1024];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                buffer_.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                return std::nullopt;
            }
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

// The PC end, opened as the application's port opens it: raw, non-blocking, poll() for time-outs.
class PcPort {
public:
    explicit PcPort(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            return;
        }
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        ::tcsetattr(fd_, TCSANOW, &tio);
        ::tcflush(fd_, TCIOFLUSH);
        reader_.set_fd(fd_);
    }
    ~PcPort() { close(); }
    PcPort(const PcPort&) = delete;
    PcPort& operator=(const PcPort&) = delete;

    bool is_open() const { return fd_ >= 0; }
    void close()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
            reader_.set_fd(-1);
        }
    }

    bool write(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                return false;
            }
        }
        return true;
    }

    // One reply line without its line feed, or nothing when none arrives in time.
    std::optional<std::string> read_line(double timeout_s) { return reader_.read_line(timeout_s); }

    // Waits for the line the way the application does: other lines are skipped.
    std::optional<double> wait_for(const std::string& wanted, double timeout_s)
    {
        const double deadline = now() + timeout_s;
        while (now() < deadline) {
            const auto line = read_line(deadline - now());
            if (line && *line == wanted) {
                return now();
            }
        }
        return std::nullopt;
    }

    // True once the other end is gone: POLLHUP, then reads give 0 or EIO.
    bool hung_up(double timeout_s)
    {
        const double deadline = now() + timeout_s;
        while (now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 50);
            if ((p.revents & POLLHUP) != 0) {
                char c;
                const ssize_t n = ::read(fd_, &c, 1);
                return n == 0 || (n < 0 && errno == EIO);
            }
            if ((p.revents & POLLIN) != 0) {
                char buf[256];
                [[maybe_unused]] const ssize_t n = ::read(fd_, buf, sizeof buf);
            }
        }
        return false;
    }

private:
    int fd_ = -1;
    FdLineReader reader_;
};

} // namespace qs::emu
