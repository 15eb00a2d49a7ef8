#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::device {

// One entry of the system's serial port list. Any of the metadata may be missing: an empty
// text or an absent id means the system did not say.
struct PortInfo {
    std::string device; // "COM7", "/dev/ttyACM0"
    std::optional<std::uint16_t> vid;
    std::optional<std::uint16_t> pid;
    std::string description;
    std::string manufacturer;
    std::string hwid; // "USB VID:PID=2341:8036 SER=... LOCATION=1-2"
};

// Lists the serial ports of the system. Implementations must not throw.
class PortEnumerator {
public:
    virtual ~PortEnumerator() = default;
    // Fills `ports`; on failure answers false with a text in `error`.
    virtual bool list_ports(std::vector<PortInfo>& ports, std::string& error) = 0;
};

// A hardware id in the usual "USB VID:PID=vvvv:pppp SER=... LOCATION=bus-address" shape, from
// whatever of those parts are known.
std::string make_usb_hwid(std::optional<std::uint16_t> vid, std::optional<std::uint16_t> pid,
                          const std::string& serial, int bus = -1, int address = -1);

// The enumerator of this platform (libserialport elsewhere, SetupAPI on Windows), followed by
// the ports named in QUILLSTREAM_EXTRA_PORTS.
std::unique_ptr<PortEnumerator> make_default_port_enumerator();

// Name of the environment variable that lists ports the system's listing cannot show, such as a
// board emulator's pseudo-terminal: paths separated by ':' (';' on Windows).
inline constexpr const char* EXTRA_PORTS_VARIABLE = "QUILLSTREAM_EXTRA_PORTS";

// Splits a QUILLSTREAM_EXTRA_PORTS value into paths, skipping empty parts.
std::vector<std::string> parse_extra_ports(const std::string& value);

// An extra port may be described by a small text file beside it, named after it with ".port"
// appended (a board emulator writes one for its link), holding the USB metadata a real port
// would carry, one "key=value" line each: "vid" and "pid" (four hex digits), "description",
// "manufacturer". Unknown keys and malformed lines are skipped.
inline constexpr const char* PORT_DESCRIPTION_SUFFIX = ".port";
void parse_port_description(std::string_view text, PortInfo& info);

// True for the names Windows keeps for devices whatever the folder or extension ("COM5",
// "COM5.port", "nul.txt"): a file of that name is the device.
bool is_reserved_device_name(std::string_view path);

// Lists what `base` lists, then every extra port that exists and is not listed already, with
// the metadata of its description file. An extra port without one carries no USB metadata, so
// it is tried after known boards and the identify handshake alone decides whether a board
// answers there, exactly as for any unknown port.
std::unique_ptr<PortEnumerator> with_extra_ports(std::unique_ptr<PortEnumerator> base,
                                                 std::vector<std::string> extra_ports);

} // namespace qs::device
