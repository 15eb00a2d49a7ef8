#pragma once

#include "device/serial_device.h"

namespace qs::device {

// Sets a port's read time-out for one exchange and puts the old one back afterwards, if the
// exchange did not lose the port on the way.
class SerialDevice::ReadTimeoutScope {
public:
    ReadTimeoutScope(SerialDevice& dev, double timeout)
        : dev_(dev), port_(dev.ser_.get()), saved_(port_->read_timeout())
    {
        port_->set_read_timeout(timeout);
    }
    ~ReadTimeoutScope()
    {
        if (dev_.ser_.get() == port_ && port_ != nullptr) {
            port_->set_read_timeout(saved_);
        }
    }
    ReadTimeoutScope(const ReadTimeoutScope&) = delete;
    ReadTimeoutScope& operator=(const ReadTimeoutScope&) = delete;

private:
    SerialDevice& dev_;
    platform::SerialPort* port_;
    double saved_;
};

} // namespace qs::device
