#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qs::platform::x11 {

// What a key event of the X server looks like to the Windows-shaped hooks.
struct VirtualKey {
    int vk = 0;
    bool extended = false; // sent with the E0 prefix on a PC keyboard (LLKHF_EXTENDED)
    friend bool operator==(const VirtualKey&, const VirtualKey&) = default;
};

// The virtual key of an X keysym as a US PC keyboard's key would report it on Windows: the
// unshifted keysym of a key stands for the key (letters by their lower-case keysym, "1" for the
// key that also types "!"), left and right modifiers stay apart, the keypad keys give the
// numbers with Num Lock on and the navigation keys (not extended) with it off, the keypad Enter
// is Enter with the extended flag. No value for a keysym without a Windows key here. Keysym
// values are the fixed protocol encoding, so this needs no X headers.
std::optional<VirtualKey> virtual_key_for_keysym(std::uint32_t keysym);

// Every keysym whose key sends the virtual key, the main key first: VK_RETURN gives Return and
// KP_Enter, VK_CONTROL both Control keys, VK_HOME Home and the keypad's Home. Empty for a
// virtual key without one.
std::vector<std::uint32_t> keysyms_for_virtual_key(int vk);

} // namespace qs::platform::x11
