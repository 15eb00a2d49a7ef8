#include "device/port_enumerator.h"

#include "platform/serial_port.h"

#include <algorithm>
#include <cstdio>

namespace qs::device {

std::string make_usb_hwid(std::optional<std::uint16_t> vid, std::optional<std::uint16_t> pid,
                          const std::string& serial, int bus, int address)
{
    if (!vid || !pid) {
        return {};
    }
    char ids[32];
    std::snprintf(ids, sizeof ids, "%04X:%04X", static_cast<unsigned>(*vid),
                  static_cast<unsigned>(*pid));
    std::string out = std::string("USB VID:PID=") + ids;
    if (!serial.empty()) {
        out += " SER=" + serial;
    }
    if (bus >= 0 && address >= 0) {
        out += " LOCATION=" + std::to_string(bus) + "-" + std::to_string(address);
    }
    return out;
}

std::vector<std::string> parse_extra_ports(const std::string& value)
{
#ifdef _WIN32
    const char separator = ';';
#else
    const char separator = ':';
#endif
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(separator, start);
        if (end == std::string::npos) {
            end = value.size();
        }
        if (end > start) {
            out.push_back(value.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

namespace {

class ExtraPortsEnumerator final : public PortEnumerator {
public:
    ExtraPortsEnumerator(std::unique_ptr<PortEnumerator> base, std::vector<std::string> extra)
        : base_(std::move(base)), extra_(std::move(extra))
    {}

    bool list_ports(std::vector<PortInfo>& ports, std::string& error) override
    {
        if (base_ && !base_->list_ports(ports, error)) {
            return false;
        }
        for (const auto& path : extra_) {
            // A vanished emulator takes its link with it; the presence check then sees the
            // board gone, as it would see a real board unplugged.
            if (!platform::serial_port_exists(path)) {
                continue;
            }
            bool listed = std::any_of(ports.begin(), ports.end(),
                                      [&](const PortInfo& p) { return p.device == path; });
            if (!listed) {
                PortInfo info;
                info.device = path;
                ports.push_back(std::move(info));
            }
        }
        return true;
    }

private:
    std::unique_ptr<PortEnumerator> base_;
    std::vector<std::string> extra_;
};

} // namespace

std::unique_ptr<PortEnumerator> with_extra_ports(std::unique_ptr<PortEnumerator> base,
                                                 std::vector<std::string> extra_ports)
{
    if (extra_ports.empty()) {
        return base;
    }
    return std::make_unique<ExtraPortsEnumerator>(std::move(base), std::move(extra_ports));
}

} // namespace qs::device
