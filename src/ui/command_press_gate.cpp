#include "ui/command_press_gate.h"

namespace qs::ui {

CommandPressGate::CommandPressGate(Clock clock) : clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point CommandPressGate::now() const
{
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

bool CommandPressGate::key_pressed(const std::string& command, bool auto_repeat)
{
    if (auto_repeat) {
        held_[command] = true;
        poll_ran_.erase(command);
        return true;
    }
    const auto pending = poll_ran_.find(command);
    if (pending != poll_ran_.end()) {
        const bool same_press = now() - pending->second <= PAIRING_WINDOW;
        poll_ran_.erase(pending);
        if (same_press) {
            held_[command] = true;
            return false; // the poll already ran this press
        }
    }
    held_[command] = true;
    return true;
}

void CommandPressGate::key_released(const std::string& command, bool physically_down)
{
    // While the poll still sees the key down it keeps the mark, or its next reading would take
    // the same press for a new one.
    if (!physically_down) {
        held_.erase(command);
    }
}

bool CommandPressGate::polled(const std::string& command, bool pressed)
{
    if (!pressed) {
        held_.erase(command);
        return false;
    }
    if (held_.count(command) != 0) {
        return false;
    }
    held_[command] = true;
    poll_ran_[command] = now();
    return true;
}

void CommandPressGate::clear()
{
    held_.clear();
    poll_ran_.clear();
}

} // namespace qs::ui
