#pragma once

#include "platform/sim/sim_desktop.h"

#include <functional>
#include <string>
#include <string_view>

namespace qs::simlink {

// Plays a short timeline of user input on the simulated desktop, for scenario tests that read
// like the bug report they would become. Words, separated by spaces:
//   phys | board          the device of the words that follow (the physical ones at first)
//   d:<key> u:<key>       key down / up by key name; "_" stands for a space ("d:page_up")
//   md:<b> mu:<b>         mouse button down / up: left, right or middle
//   w:<n>                 wheel notches, positive away from the user ("w:+1", "w:-2")
//   m:<dx>,<dy>           relative pointer move
//   t:<ms>                a pause, handed to wait_ms (a real sleep unless a test steps a clock)
// Every event waits until the desktop handled it, so the order is the timeline's order. Returns
// "" when the whole timeline was played, else the reason it stopped at the first bad word.
std::string play_timeline(platform::sim::SimDesktop& desktop, std::string_view timeline,
                          const std::function<void(double ms)>& wait_ms = {});

} // namespace qs::simlink
