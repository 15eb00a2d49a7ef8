/*
 * Feeds the HID reports of a board emulator into a simulated desktop, and words what a window
 * there received for use in traces. The report methods look up the key or button and post it to
 * the desktop's board devices. What has no match is added to unmapped_ instead, under a mutex, so
 * it can be read while the emulator still reports.
 */
#include "harness/sim_board_link.h"

#include "model/key_codes.h"
#include "model/key_names.h"

#include <cstdio>

namespace qs::simlink {

namespace pf = qs::platform;
namespace sim = qs::platform::sim;

// The modifiers and the keypad Enter are settled before the general lookup, because they need one
// exact side or form: "num enter" becomes RETURN with the extended flag set.
std::optional<BoardKeyCode> board_key_code(std::string_view key_name)
{
    const std::string name = model::normalize_key(key_name);
    // A HID keyboard report names the side of a modifier; the board presses the left ones.
    if (name == "ctrl") {
        return BoardKeyCode{platform::vk::LCONTROL, std::nullopt};
    }
    if (name == "shift") {
        return BoardKeyCode{platform::vk::LSHIFT, std::nullopt};
    }
    if (name == "alt") {
        return BoardKeyCode{platform::vk::LMENU, std::nullopt};
    }
    if (name == "win") {
        return BoardKeyCode{platform::vk::LWIN, std::nullopt};
    }
    if (name == "num enter") {
        return BoardKeyCode{platform::vk::RETURN, true};
    }
    // A name can stand for several virtual keys; the first one is posted.
    const std::vector<int> keys = model::virtual_keys_for_key_name(name);
    if (keys.empty()) {
        return std::nullopt;
    }
    return BoardKeyCode{keys.front(), std::nullopt};
}

SimBoardLink::SimBoardLink(sim::SimDesktop& desktop) : desktop_(desktop) {}

void SimBoardLink::key(const std::string& key_name, bool down)
{
    const auto code = board_key_code(key_name);
    if (!code) {
        // The lock covers only the list; posting to the desktop happens without it.
        std::lock_guard lk(mutex_);
        unmapped_.push_back(key_name);
        return;
    }
    desktop_.post_key(desktop_.board_keyboard(), code->vk, down, code->extended);
}

void SimBoardLink::button(char button, bool down)
{
    sim::MouseButton which = sim::MouseButton::left;
    switch (button) {
    case 'L':
        which = sim::MouseButton::left;
        break;
    case 'R':
        which = sim::MouseButton::right;
        break;
    case 'M':
        which = sim::MouseButton::middle;
        break;
    default: {
        std::lock_guard lk(mutex_);
        unmapped_.push_back(std::string("button ") + button);
        return;
    }
    }
    desktop_.post_mouse_button(desktop_.board_mouse(), which, down);
}

void SimBoardLink::wheel(int steps)
{
    // A report of no steps posts nothing. Two steps down, -2, become a delta of -240.
    if (steps != 0) {
        desktop_.post_mouse_wheel(desktop_.board_mouse(), steps * pf::WHEEL_DELTA_VALUE);
    }
}

void SimBoardLink::move(int dx, int dy)
{
    if (dx != 0 || dy != 0) {
        desktop_.post_mouse_move(desktop_.board_mouse(), dx, dy);
    }
}

std::vector<std::string> SimBoardLink::unmapped() const
{
    std::lock_guard lk(mutex_);
    return unmapped_;
}

namespace {

// A key without a name still gets a distinct word from the low byte of its virtual key: 0x05 gives
// "vk05".
std::string key_word(const sim::ReceivedInput& input)
{
    std::string name =
        model::key_name_from_vk_scan(input.vk, input.scan, static_cast<int>(input.hook_flags));
    if (name.empty()) {
        char buffer[16];
        std::snprintf(buffer, sizeof(buffer), "vk%02X", static_cast<unsigned>(input.vk) & 0xFFU);
        name = buffer;
    }
    return name;
}

} // namespace

std::string describe_received(const sim::ReceivedInput& input)
{
    switch (input.message) {
    case pf::wm::KEYDOWN:
        return "dn:" + key_word(input);
    case pf::wm::KEYUP:
        return "up:" + key_word(input);
    case pf::wm::SYSKEYDOWN:
        return "sysdn:" + key_word(input);
    case pf::wm::SYSKEYUP:
        return "sysup:" + key_word(input);
    case pf::wm::LBUTTONDOWN:
        return "mdn:left";
    case pf::wm::LBUTTONUP:
        return "mup:left";
    case pf::wm::RBUTTONDOWN:
        return "mdn:right";
    case pf::wm::RBUTTONUP:
        return "mup:right";
    case pf::wm::MBUTTONDOWN:
        return "mdn:middle";
    case pf::wm::MBUTTONUP:
        return "mup:middle";
    case pf::wm::XBUTTONDOWN:
        return "mdn:x";
    case pf::wm::XBUTTONUP:
        return "mup:x";
    case pf::wm::MOUSEWHEEL:
    case pf::wm::MOUSEHWHEEL: {
        // to_string writes the minus but no plus, so only positive deltas get a sign here: 120
        // gives "wheel:+120", -240 gives "wheel:-240".
        const std::string sign = input.wheel_delta > 0 ? "+" : "";
        const std::string word = input.message == pf::wm::MOUSEWHEEL ? "wheel:" : "hwheel:";
        return word + sign + std::to_string(input.wheel_delta);
    }
    case pf::wm::HOTKEY:
        return "hotkey:" + std::to_string(input.hotkey_id);
    case pf::wm::INPUT:
        // Raw Input uses one message for both directions, so the direction comes from the record
        // and not from the message number.
        return (input.down ? "raw-dn:" : "raw-up:") + key_word(input);
    default: {
        char buffer[24];
        // Other messages stay visible by their number in hex: 0x0200 becomes "msg0200".
        std::snprintf(buffer, sizeof(buffer), "msg%04X", input.message);
        return buffer;
    }
    }
}

std::string describe_received(const std::vector<sim::ReceivedInput>& inputs)
{
    std::string out;
    for (const auto& input : inputs) {
        // The space goes in before each word but the first, so an empty list gives an empty
        // string.
        if (!out.empty()) {
            out += ' ';
        }
        out += describe_received(input);
    }
    return out;
}

} // namespace qs::simlink
