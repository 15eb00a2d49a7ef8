#pragma once

#include "model/action_model.h"

#include <optional>
#include <string>
#include <vector>

namespace qs::device {

// The largest relative step the board takes on one axis in one report.
inline constexpr int MAX_RELATIVE_STEP = 127;

// Command lines of one action; nothing when the action cannot be sent as lines (an absolute
// move, an unknown type, a key action without a key).
std::optional<std::vector<std::string>> action_to_lines(const model::ActionModel& action);

// The lines of all actions in order; nothing as soon as one of them cannot be encoded. The
// standard-delay arguments do not change the result: the editor already wrote those delays into
// the list as explicit delay actions.
std::optional<std::vector<std::string>>
build_action_lines(const std::vector<model::ActionModel>& actions, bool standard_delay_enabled,
                   int standard_delay_ms);

// A relative move is limited to this many pixels per axis. No screen is wider, and a damaged
// file holding two billion would otherwise expand into millions of lines (and hours of moving).
inline constexpr int MAX_RELATIVE_MOVE = 32767;

// "MV|dx|dy" steps of at most 127 per axis that add up to (dx, dy), each axis first limited to
// MAX_RELATIVE_MOVE; none for (0, 0).
std::vector<std::string> relative_move_lines(int dx, int dy);

} // namespace qs::device
