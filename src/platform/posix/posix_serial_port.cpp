#include "platform/posix/posix_serial_port.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace qs::platform {

namespace {

// A board that stops taking bytes for this long is treated as gone; a healthy one drains a
// whole configuration transfer in well under a second.
constexpr double WRITE_STALL_S = 5.0;

double mono_now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool speed_for(int baud, speed_t& out)
{
    switch (baud) {
    case 9600:
        out = B9600;
        return true;
    case 19200:
        out = B19200;
        return true;
    case 38400:
        out = B38400;
        return true;
    case 57600:
        out = B57600;
        return true;
    case 115200:
        out = B115200;
        return true;
    case 230400:
        out = B230400;
        return true;
    default:
        return false;
    }
}

// Waits for `events` on fd for at most `seconds`; answers poll's revents, 0 on time-out, -1 on
// error (errno set). EINTR restarts with the remaining time.
int wait_fd(int fd, short events, double seconds)
{
    const double deadline = mono_now() + seconds;
    for (;;) {
        double left = deadline - mono_now();
        if (left < 0) {
            left = 0;
        }
        pollfd p{fd, events, 0};
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(left);
        ts.tv_nsec = static_cast<long>((left - static_cast<double>(ts.tv_sec)) * 1e9);
        const int r = ppoll(&p, 1, &ts, nullptr);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return r;
        }
        return p.revents;
    }
}

} // namespace

PosixSerialPort::PosixSerialPort() : buffer_(MAX_LINE_BYTES) {}

PosixSerialPort::~PosixSerialPort()
{
    close();
}

bool PosixSerialPort::fail(const std::string& what, int err)
{
    error_ = what + ": " + std::strerror(err);
    return false;
}

bool PosixSerialPort::lost(const std::string& what)
{
    error_ = what;
    close();
    return false;
}

bool PosixSerialPort::open(const std::string& name, int baud, double read_timeout_s)
{
    close();
    error_.clear();
    name_ = name;
    if (baud == 1200) {
        error_ = "refusing to open " + name + " at 1200 baud (that resets the board)";
        return false;
    }
    speed_t speed{};
    if (!speed_for(baud, speed)) {
        error_ = "unsupported baud rate " + std::to_string(baud);
        return false;
    }
    set_read_timeout(read_timeout_s);

    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return fail("could not open " + name, errno);
    }
    // TIOCEXCL does not stop root from opening a port twice; an advisory lock does, and two
    // programs writing to one board would interleave their lines.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            error_ = "port " + name + " is already in use";
            return false;
        }
        return fail("could not lock " + name, err);
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(name + " is not a serial port", err);
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With VMIN 0 a read of an empty tty answers 0, which looks like end of file; with VMIN 1
    // and O_NONBLOCK it answers EAGAIN, so 0 keeps meaning a hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int err = errno;
        ::close(fd);
        return fail("could not configure " + name, err);
    }
    // Boards whose firmware waits for DTR answer only once it is up. A pty has no modem lines
    // and answers ENOTTY, which is harmless.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIS, &lines);
    (void)::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    buffer_.clear();
    return true;
}

void PosixSerialPort::close()
{
    if (fd_ >= 0) {
        ::close(fd_); // releases the flock too
        fd_ = -1;
    }
    buffer_.clear();
}

bool PosixSerialPort::write(std::string_view data)
{
    if (fd_ < 0) {
        error_ = "port is not open";
        return false;
    }
    const double stall_deadline_base = WRITE_STALL_S;
    double deadline = mono_now() + stall_deadline_base;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            deadline = mono_now() + stall_deadline_base; // progress resets the stall watch
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int err = errno;
            fail("write to " + name_ + " failed", err);
            return lost(error_);
        }
        const double left = deadline - mono_now();
        if (left <= 0) {
            error_ = "write to " + name_ + " timed out";
            return false;
        }
        const int r = wait_fd(fd_, POLLOUT, left);
        if (r < 0) {
            const int err = errno;
            fail("write to " + name_ + " failed", err);
            return lost(error_);
        }
        if (r & (POLLHUP | POLLERR | POLLNVAL)) {
            return lost("device disconnected: " + name_);
        }
    }
    return true;
}

bool PosixSerialPort::flush()
{
    if (fd_ < 0) {
        error_ = "port is not open";
        return false;
    }
    // tcdrain() has no time-out; a stalled device would block the caller (who holds the device
    // lock) for ever. Poll the output queue instead and give up after the stall limit.
    const double deadline = mono_now() + WRITE_STALL_S;
    for (;;) {
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) {
            return true;
        }
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            return lost("device disconnected: " + name_);
        }
        if (mono_now() >= deadline) {
            error_ = "write to " + name_ + " timed out";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

SerialReadStatus PosixSerialPort::read_line(std::string& line)
{
    line.clear();
    if (fd_ < 0) {
        error_ = "port is not open";
        return SerialReadStatus::error;
    }
    if (buffer_.take_line(line)) {
        return SerialReadStatus::line;
    }
    const double deadline = mono_now() + read_timeout_;
    char chunk[4096];
    bool hangup_seen = false;
    for (;;) {
        // Read what is there before looking at hang-up flags, so the last reply a device sent
        // before it vanished is still delivered.
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(std::string_view(chunk, static_cast<std::size_t>(n)));
            if (buffer_.take_line(line)) {
                return SerialReadStatus::line;
            }
            // A device that streams without line feeds must not keep the reader past its
            // time-out; the partial line stays buffered for the next read.
            if (mono_now() >= deadline) {
                return SerialReadStatus::timeout;
            }
            continue;
        }
        if (n == 0) {
            // End of file on a tty means a hang-up; double-check with poll in case a driver
            // answers 0 for "nothing there".
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                lost("device disconnected: " + name_);
                return SerialReadStatus::error;
            }
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            const int err = errno;
            fail("read from " + name_ + " failed", err);
            lost(error_);
            return SerialReadStatus::error;
        }
        if (hangup_seen) {
            lost("device disconnected: " + name_);
            return SerialReadStatus::error;
        }
        const double left = deadline - mono_now();
        if (left <= 0) {
            return SerialReadStatus::timeout;
        }
        const int r = wait_fd(fd_, POLLIN, left);
        if (r < 0) {
            const int err = errno;
            fail("read from " + name_ + " failed", err);
            lost(error_);
            return SerialReadStatus::error;
        }
        if (r == 0) {
            return SerialReadStatus::timeout;
        }
        if (r & (POLLHUP | POLLERR | POLLNVAL)) {
            if (!(r & POLLIN)) {
                lost("device disconnected: " + name_);
                return SerialReadStatus::error;
            }
            hangup_seen = true; // drain what is left, then report the loss
        }
    }
}

bool PosixSerialPort::discard_input()
{
    buffer_.clear();
    if (fd_ < 0) {
        error_ = "port is not open";
        return false;
    }
    if (::tcflush(fd_, TCIFLUSH) != 0) {
        return fail("could not discard input of " + name_, errno);
    }
    return true;
}

bool PosixSerialPort::discard_output()
{
    if (fd_ < 0) {
        error_ = "port is not open";
        return false;
    }
    if (::tcflush(fd_, TCOFLUSH) != 0) {
        return fail("could not discard output of " + name_, errno);
    }
    return true;
}

std::unique_ptr<SerialPort> make_serial_port()
{
    return std::make_unique<PosixSerialPort>();
}

bool serial_port_exists(const std::string& name)
{
    struct stat info {};
    return !name.empty() && ::stat(name.c_str(), &info) == 0;
}

} // namespace qs::platform
