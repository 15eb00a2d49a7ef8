#pragma once

#include "platform/serial_line_buffer.h"
#include "platform/serial_port.h"

namespace qs::platform {

// Win32 comm API backend ("\\.\COMn" through CreateFileW).
class Win32SerialPort final : public SerialPort {
public:
    Win32SerialPort();
    ~Win32SerialPort() override;
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    bool open(const std::string& name, int baud, double read_timeout_s) override;
    void close() override;
    bool is_open() const override { return handle_ != nullptr; }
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
    bool fail_last(const std::string& what);
    bool lost(const std::string& what);

    void* handle_ = nullptr; // HANDLE; kept opaque so this header needs no <windows.h>
    std::string name_;
    double read_timeout_ = 0.3;
    std::string error_;
    SerialLineBuffer buffer_;
};

} // namespace qs::platform
