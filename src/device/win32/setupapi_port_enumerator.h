#pragma once

#include "device/port_enumerator.h"

namespace qs::device {

// Lists the present COM ports of the "Ports" device class through SetupAPI, with the friendly
// name, manufacturer and USB ids that Device Manager shows.
class SetupApiPortEnumerator final : public PortEnumerator {
public:
    bool list_ports(std::vector<PortInfo>& ports, std::string& error) override;
};

// "USB\VID_2341&PID_8036&MI_00" → vid 0x2341, pid 0x8036. Exposed for tests.
void parse_usb_ids(const std::string& hardware_id, std::optional<std::uint16_t>& vid,
                   std::optional<std::uint16_t>& pid);

} // namespace qs::device
