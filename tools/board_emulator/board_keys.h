#pragma once

#include <string_view>

namespace qs::emu {

// Whether a name is one of the application's key vocabulary, exactly as the application writes
// it (lower case, single spaces): the letters, the digits, the eleven punctuation keys, "f1" to
// "f24", the keypad ("num 0" to "num 9", "num *", "num +", "num -", "num .", "num /",
// "num enter", "num lock") and the named keys. A real board has a HID usage for these and no
// others, so anything else ("A", "!", "한", "num 12", " a") is ignored, as the board ignores it.
bool board_key_supported(std::string_view name);

} // namespace qs::emu
