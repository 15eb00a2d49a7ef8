#pragma once

#include "device/port_enumerator.h"

namespace qs::device {

// Lists ports through libserialport, which reads the USB metadata from sysfs itself.
class LibSerialPortEnumerator final : public PortEnumerator {
public:
    bool list_ports(std::vector<PortInfo>& ports, std::string& error) override;
};

} // namespace qs::device
