#pragma once

#include <optional>
#include <string_view>

namespace qs::emu {

// The X keysym of the physical key on a US keyboard that the board presses for a board key name
// (see board_key_supported). The board presses keys, not characters, so "A" and "a" name the
// same key and "!" names the "1" key: whoever wants the shifted character sends "shift" itself.
// Modifiers are the left-hand ones. No value: no US key stands for the name (a non-ASCII
// character, an unknown word). Kept free of X11 headers so it can be used and tested without an X
// server or its development files.
std::optional<unsigned long> board_key_keysym(std::string_view name);

} // namespace qs::emu
