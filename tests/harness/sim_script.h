#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qs::simtool {

// One step of a script of physical input.
struct SimStep {
    // stop: stop all macros (as the Win key, the tray and the settings do); refresh: hand the
    // same macros to the engine again (as every save of the main window does).
    // unplug / plug: the board's cable pulled and put back; slow: the board answers ms late.
    // unhook: the system silently removes the program's low-level hooks; lose: the key is
    // released physically but no hook (and no Raw Input) ever sees the release.
    // foreground: an application of the program named `name` comes to the front ("self": the
    // program's own window; "target": the runner's target).
    enum class Kind {
        key,
        button,
        wheel,
        wait,
        stop,
        refresh,
        unplug,
        plug,
        slow,
        unhook,
        lose,
        foreground
    };
    Kind kind = Kind::wait;
    std::string name; // key name (spaces restored) or "left"/"right"/"middle"
    bool down = false;
    int wheel = 0; // +1 away from the user, -1 towards
    int ms = 0;    // wait and slow
};

// Parses whitespace-separated steps: d:KEY u:KEY t:MS md:BUTTON mu:BUTTON wu wd stop refresh
// unplug plug slow:MS unhook lose:KEY fg:NAME;
// "_" in a key name stands for a space. On a bad step answers false with the reason in *error.
bool parse_sim_script(std::string_view text, std::vector<SimStep>& out, std::string* error);

} // namespace qs::simtool
