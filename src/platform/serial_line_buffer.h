#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qs::platform {

// Bytes received from a serial port, cut into lines. Keeps a partly received line across reads
// so that a reply split by a read time-out is still seen whole by the next read.
class SerialLineBuffer {
public:
    explicit SerialLineBuffer(std::size_t max_line_bytes) : max_line_bytes_(max_line_bytes) {}

    void append(std::string_view bytes) { pending_.append(bytes.data(), bytes.size()); }

    // Moves the next complete line (without "\n") into `line`. A run of bytes longer than the
    // bound without a line feed is handed out cut at the bound.
    bool take_line(std::string& line);

    void clear()
    {
        pending_.clear();
        scanned_ = 0;
    }
    std::size_t size() const { return pending_.size(); }

private:
    std::size_t max_line_bytes_;
    std::string pending_;
    std::size_t scanned_ = 0; // bytes already known to hold no line feed
};

} // namespace qs::platform
