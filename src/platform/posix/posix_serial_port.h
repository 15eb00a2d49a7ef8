#pragma once

#include "platform/serial_line_buffer.h"
#include "platform/serial_port.h"

namespace qs::platform {

// termios backend. Works on USB CDC ports (/dev/ttyACM*) and on pseudo-terminals, which the
// board emulator and the tests use: modem-line ioctls that a pty refuses are ignored, and a
// pty whose other end closed (POLLHUP, EIO, end of file) counts as an unplugged board.
class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort();
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    bool open(const std::string& name, int baud, double read_timeout_s) override;
    void close() override;
    bool is_open() const override { return fd_ >= 0; }
    std::string name() const override { return name_; }

    bool write(std::string_view data) override;
    bool flush() override;
    SerialReadStatus read_line(std::string& line) override;

    double read_timeout() const override { return read_timeout_; }
    void set_read_timeout(double seconds) override { read_timeout_ = seconds < 0 ? 0 : seconds; }

    bool discard_input() override;
    bool discard_output() override;
    std::string error() const override { return error_; }

private:
    bool fail(const std::string& what, int err);
    bool lost(const std::string& what);

    int fd_ = -1;
    std::string name_;
    double read_timeout_ = 0.3;
    std::string error_;
    SerialLineBuffer buffer_;
};

} // namespace qs::platform
