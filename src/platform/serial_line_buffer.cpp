#include "platform/serial_line_buffer.h"

namespace qs::platform {

bool SerialLineBuffer::take_line(std::string& line)
{
    const std::size_t nl = pending_.find('\n', scanned_);
    if (nl != std::string::npos && nl <= max_line_bytes_) {
        line.assign(pending_, 0, nl);
        pending_.erase(0, nl + 1);
        scanned_ = 0;
        return true;
    }
    if (pending_.size() >= max_line_bytes_ || (nl != std::string::npos && nl > max_line_bytes_)) {
        line.assign(pending_, 0, max_line_bytes_);
        pending_.erase(0, max_line_bytes_);
        scanned_ = 0;
        return true;
    }
    scanned_ = pending_.size();
    return false;
}

} // namespace qs::platform
