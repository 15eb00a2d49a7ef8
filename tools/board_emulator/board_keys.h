#pragma once

#include <string_view>

namespace qs::emu {

// Whether the board has a HID usage for a key name of the application's vocabulary. Names are
// taken as sent (the application sends them normalised); anything else is ignored by the board.
bool board_key_supported(std::string_view name);

} // namespace qs::emu
