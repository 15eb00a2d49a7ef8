#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qs::platform {

// What one line read gave.
enum class SerialReadStatus {
    line,    // a whole line (without its line feed) is in the output
    timeout, // nothing complete arrived within the read time-out; partial bytes stay buffered
    error,   // the port failed (unplugged, closed, I/O error); see error()
};

// A byte-oriented serial port with line reads, shaped after what both the Win32 comm API and
// termios can do. One object is used by one thread at a time; SerialDevice serialises callers
// with its own lock, so the backends keep no locks of their own.
//
// Errors are reported through return values and error(); nothing here throws. A backend that
// sees the device vanish (hang-up, EIO, a failing WriteFile) closes itself, so is_open() turns
// false and later calls fail at once instead of touching a dead handle.
class SerialPort {
public:
    // A line that grows past this many bytes without a line feed is handed out cut at the bound,
    // so a chattering or broken device cannot make a read grow without end. The largest
    // legitimate line is a configuration sent back on one "CFG|" line; 1 MiB leaves ample room.
    static constexpr std::size_t MAX_LINE_BYTES = 1u << 20;

    virtual ~SerialPort() = default;

    // Opens `name` ("COM7", "/dev/ttyACM0", a pty path) with 8 data bits, no parity, one stop
    // bit. Refuses 1200 baud: opening these boards at 1200 baud resets them into their boot
    // loader.
    virtual bool open(const std::string& name, int baud, double read_timeout_s) = 0;
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    virtual std::string name() const = 0;

    // Hands all bytes to the driver (or fails). A device that does not drain its input within a
    // few seconds counts as failed.
    virtual bool write(std::string_view data) = 0;
    // Waits until the driver has passed the written bytes on.
    virtual bool flush() = 0;

    // Reads up to the next line feed, waiting at most the read time-out. The line is handed out
    // without its "\n"; trimming and decoding are the caller's business.
    virtual SerialReadStatus read_line(std::string& line) = 0;

    virtual double read_timeout() const = 0;
    virtual void set_read_timeout(double seconds) = 0;

    // Drops bytes that arrived but were not read yet (also a partly read line).
    virtual bool discard_input() = 0;
    virtual bool discard_output() = 0;

    // Text of the most recent failure, in plain English.
    virtual std::string error() const = 0;
};

// The backend of this platform (termios here, the comm API on Windows).
std::unique_ptr<SerialPort> make_serial_port();

// The system knows a port of this name right now: a device path here, a DOS device name such
// as "COM5" (with or without the "\\.\\" prefix) on Windows, where COM ports are no files.
bool serial_port_exists(const std::string& name);

} // namespace qs::platform
