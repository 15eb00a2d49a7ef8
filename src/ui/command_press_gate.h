#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace qs::ui {

// Runs an editor command once per physical key press although two paths see the press: the
// 30 ms poll of the physical key state and Qt's key event, in either order. Auto-repeated key
// events still run it every time.
//
// A press seen by the poll first leaves a pending mark that the first non-repeated key event of
// the same command takes instead of running again. The mark expires after PAIRING_WINDOW, so a
// press whose key event never reaches the editor (the keys went to another widget) does not
// swallow a later, real key event.
class CommandPressGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds PAIRING_WINDOW{400};

    explicit CommandPressGate(Clock clock = {});

    // A key event of the command: answers whether to run it now.
    bool key_pressed(const std::string& command, bool auto_repeat);
    // The key event's release; `physically_down` is the poll's view at that moment.
    void key_released(const std::string& command, bool physically_down);
    // One poll reading of the command's keys: answers whether to run it now.
    bool polled(const std::string& command, bool pressed);
    // Forgets every mark (the editor stopped taking commands, or was reset).
    void clear();

    bool held(const std::string& command) const { return held_.count(command) != 0; }

private:
    std::chrono::steady_clock::time_point now() const;

    Clock clock_;
    std::map<std::string, bool> held_; // the command_keys_down set
    std::map<std::string, std::chrono::steady_clock::time_point> poll_ran_;
};

} // namespace qs::ui
