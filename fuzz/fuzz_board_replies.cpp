// What a board (or anything else on a serial port) answers, as the program reads it. The input
// is a list of reply groups separated by the byte 0x1E, each group lines separated by "\n": the
// scripted port answers every line the program writes with the next group. The program then
// identifies the board, sends a line with its sync, stops a repeat loop, reads the stored
// configuration and releases everything, on a clock that only moves when a read times out.
// The reply helpers are also fed the whole input on their own: the identity's tokens, Base64,
// the stored payload and a port description file.

#include "device/base64.h"
#include "device/device_config.h"
#include "device/device_features.h"
#include "device/port_enumerator.h"
#include "device/reply_text.h"
#include "device/serial_device.h"
#include "fake_serial_port.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::vector<std::string>> reply_groups(std::string_view text)
{
    std::vector<std::vector<std::string>> groups(1);
    std::string line;
    for (const char c : text) {
        if (c == '\x1e') {
            groups.back().push_back(line);
            line.clear();
            groups.emplace_back();
        } else if (c == '\n') {
            groups.back().push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    groups.back().push_back(line);
    return groups;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qs;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    (void)device::DeviceFeatures::parse(text);
    (void)device::clean_reply_line(text);
    std::string decoded;
    if (device::base64_decode(text, decoded)) {
        // What decodes must encode back to the same alphabet characters.
        std::string again;
        if (!device::base64_decode(device::base64_encode(decoded), again) || again != decoded) {
            __builtin_trap();
        }
    }
    (void)device::decode_config_payload(std::string(text));
    device::PortInfo info;
    device::parse_port_description(text, info);

    platform::ManualClock clock;
    std::map<std::string, std::shared_ptr<test::FakeLink>> links;
    auto link = std::make_shared<test::FakeLink>(clock);
    auto groups = reply_groups(text);
    std::size_t next = 0;
    link->respond = [&](const std::string&) -> std::vector<std::string> {
        return next < groups.size() ? groups[next++] : std::vector<std::string>{};
    };
    links["FUZZ"] = link;
    device::SerialDeviceDeps deps;
    deps.port_factory = [&] { return std::make_unique<test::FakeSerialPort>(links); };
    deps.clock = &clock;
    deps.sleep = [&](double s) { clock.advance(s); };
    deps.console = [](const std::string&) {};
    deps.enumerator = std::make_shared<test::FakeEnumerator>();
    device::SerialDevice dev(std::move(deps));
    if (dev.connect_port("FUZZ")) {
        (void)dev.send_lines_and_wait_sync({"KP|a"});
        (void)dev.stop_repeat_loop(true);
        (void)dev.read_device_config();
        (void)dev.release_all();
    }
    dev.close();
    return 0;
}
