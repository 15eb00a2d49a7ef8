#pragma once

#include "board_emulator/board_emulator.h"
#include "platform/sim/sim_desktop.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::simlink {

// The virtual key and E0 form a USB keyboard produces for a key name of the board's vocabulary,
// as the low-level hooks report it (the left modifier keys, the keypad Enter as an extended
// Enter). Empty for names no key stands for.
struct BoardKeyCode {
    int vk = 0;
    std::optional<bool> extended; // empty: the key's usual form
};
std::optional<BoardKeyCode> board_key_code(std::string_view key_name);

// Attaches a board emulator to a simulated desktop: every HID report the board makes enters the
// desktop's input stream as input of the board's own keyboard or mouse device, in the board's
// order and at its pace. Reports are queued, never waited on, as a USB device does not wait for
// the hooks of the PC. Set with BoardEmulator::set_hid_sink; it must outlive the emulator's use.
class SimBoardLink final : public emu::HidSink {
public:
    explicit SimBoardLink(platform::sim::SimDesktop& desktop);

    void key(const std::string& key_name, bool down) override;
    void button(char button, bool down) override;
    void wheel(int steps) override;
    void move(int dx, int dy) override;

    // Key names and buttons the board reported that no keyboard key or mouse button stands for;
    // they never reach the desktop.
    std::vector<std::string> unmapped() const;

private:
    platform::sim::SimDesktop& desktop_;
    mutable std::mutex mutex_;
    std::vector<std::string> unmapped_;
};

// One received message as a short readable word for scenario traces: "dn:a", "up:ctrl",
// "sysdn:f4", "mdn:left", "mup:right", "wheel:+120", "hotkey:3", "raw-dn:a", "raw-up:a".
std::string describe_received(const platform::sim::ReceivedInput& input);
// The words of a list, space-separated.
std::string describe_received(const std::vector<platform::sim::ReceivedInput>& inputs);

} // namespace qs::simlink
