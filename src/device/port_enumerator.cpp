#include "device/port_enumerator.h"

#include "platform/serial_port.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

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

void parse_port_description(std::string_view text, PortInfo& info)
{
    const auto hex16 = [](std::string_view v) -> std::optional<std::uint16_t> {
        if (v.size() != 4) {
            return std::nullopt;
        }
        unsigned value = 0;
        for (char c : v) {
            unsigned d = 0;
            if (c >= '0' && c <= '9') {
                d = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                d = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                d = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
            value = value * 16 + d;
        }
        return static_cast<std::uint16_t>(value);
    };
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (key == "vid" || key == "pid") {
            if (const auto id = hex16(value)) {
                (key == "vid" ? info.vid : info.pid) = *id;
            }
        } else if (key == "description") {
            info.description = std::string(value.substr(0, 200));
        } else if (key == "manufacturer") {
            info.manufacturer = std::string(value.substr(0, 200));
        }
    }
    info.hwid = make_usb_hwid(info.vid, info.pid, "");
}

bool is_reserved_device_name(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    std::string upper;
    for (char c : name) {
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
        return true;
    }
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

namespace {

// The description file of an extra port, when there is a small one. Only a regular file is
// read: on Windows "COM5.port" names the port COM5 itself (device names ignore extensions), and
// a read from it would wait for the board.
void read_port_description(const std::string& path, PortInfo& info)
{
    const std::filesystem::path file = std::filesystem::u8path(path + PORT_DESCRIPTION_SUFFIX);
    std::error_code error;
    if (is_reserved_device_name(path) || !std::filesystem::is_regular_file(file, error)) {
        return;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return;
    }
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    parse_port_description(text, info);
}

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
                read_port_description(path, info);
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
