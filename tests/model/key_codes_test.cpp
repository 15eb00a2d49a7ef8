/*
 * Checks the conversions between key names and the codes used by the keyboard hook, raw input,
 * window messages, key injection and listener events, mostly through tables of input and expected
 * output. An empty name, an empty key list or the pair {0, 0} stands for a key the function does
 * not handle. The functions do not accept the same keys, so a name valid in one table may be
 * refused in another. Tests of held keys set a simulated keyboard and pass it in; one installs it
 * as the global backend and has to remove it again.
 */
#include "model/key_codes.h"

#include "platform/async_key_state.h"
#include "platform/sim/sim_async_key_state.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qs::model {

namespace vk = platform::vk;
namespace {

TEST(KeyNameFromVk, EveryRangeAndTheFixedTable)
{
    struct Case {
        int vk;
        int flags;
        std::string name;
    };
    // A name depends on the code and, for Enter, also on the extended bit. The case with EXTENDED
    // and INJECTED together shows that one bit is tested rather than the whole flags value. 0x88
    // is the code right after F24, and -1 and 0x1000 lie outside the 0 to 255 range of virtual
    // keys; such codes must give an empty name.
    const std::vector<Case> cases = {
        {0x41, 0, "a"},
        {0x5A, 0, "z"},
        {0x30, 0, "0"},
        {0x39, 0, "9"},
        {vk::NUMPAD0, 0, "num 0"},
        {vk::NUMPAD9, 0, "num 9"},
        {vk::F1, 0, "f1"},
        {vk::F12, 0, "f12"},
        {vk::F13, 0, "f13"},
        {vk::F24, 0, "f24"},
        {0x88, 0, ""},
        {vk::RETURN, 0, "enter"},
        {vk::RETURN, platform::llkhf_bits::EXTENDED, "num enter"},
        {vk::RETURN, platform::llkhf_bits::EXTENDED | platform::llkhf_bits::INJECTED, "num enter"},
        // The extended flag splits Enter only: the dedicated Home and the keypad Home agree.
        {vk::HOME, platform::llkhf_bits::EXTENDED, "home"},
        {vk::HOME, 0, "home"},
        {vk::ESCAPE, 0, "esc"},
        {vk::TAB, 0, "tab"},
        {vk::SPACE, 0, "space"},
        {vk::BACK, 0, "backspace"},
        {vk::INSERT, 0, "insert"},
        {vk::DEL, 0, "delete"},
        {vk::END, 0, "end"},
        {vk::PRIOR, 0, "page up"},
        {vk::NEXT, 0, "page down"},
        {vk::LEFT, 0, "left"},
        {vk::RIGHT, 0, "right"},
        {vk::UP, 0, "up"},
        {vk::DOWN, 0, "down"},
        {vk::CAPITAL, 0, "caps lock"},
        {vk::SCROLL, 0, "scroll lock"},
        {vk::PAUSE, 0, "pause"},
        {vk::NUMLOCK, 0, "num lock"},
        {vk::SNAPSHOT, 0, "print screen"},
        {vk::OEM_1, 0, ";"},
        {vk::OEM_PLUS, 0, "="},
        {vk::OEM_COMMA, 0, ","},
        {vk::OEM_MINUS, 0, "-"},
        {vk::OEM_PERIOD, 0, "."},
        {vk::OEM_2, 0, "/"},
        {vk::OEM_3, 0, "`"},
        {vk::OEM_4, 0, "["},
        {vk::OEM_5, 0, "\\"},
        {vk::OEM_6, 0, "]"},
        {vk::OEM_7, 0, "'"},
        {vk::LWIN, 0, "win"},
        {vk::RWIN, 0, "win"},
        {vk::CONTROL, 0, "ctrl"},
        {vk::LCONTROL, 0, "ctrl"},
        {vk::RCONTROL, platform::llkhf_bits::EXTENDED, "ctrl"},
        {vk::MENU, 0, "alt"},
        {vk::LMENU, 0, "alt"},
        {vk::RMENU, 0, "alt"},
        {vk::SHIFT, 0, "shift"},
        {vk::LSHIFT, 0, "shift"},
        {vk::RSHIFT, 0, "shift"},
        {vk::MULTIPLY, 0, "num *"},
        {vk::ADD, 0, "num +"},
        {vk::SUBTRACT, 0, "num -"},
        {vk::DECIMAL, 0, "num ."},
        {vk::DIVIDE, 0, "num /"},
        // Keys the program leaves alone: keypad 5 with Num Lock off, the menu key, media keys.
        {vk::CLEAR, 0, ""},
        {vk::APPS, 0, ""},
        {0xAD, 0, ""},
        {0x6C, 0, ""}, // VK_SEPARATOR
        {0, 0, ""},
        {-1, 0, ""},
        {0x1000, 0, ""},
    };
    for (const Case& c : cases) {
        // Every case passes 0x1C, the scan code of Enter, so names taken from the scan code could
        // not pass this table.
        EXPECT_EQ(key_name_from_vk_scan(c.vk, /*scan_code=*/0x1C, c.flags), c.name)
            << "vk 0x" << std::hex << c.vk << " flags " << c.flags;
    }
}

TEST(KeyNameFromVk, EveryProducedNameIsBoardPressableAndMapsBackToItsKey)
{
    // Runs all 256 codes with and without the extended bit, 512 calls. The way back gives a list,
    // so the code has to be in it rather than equal to it: LCONTROL becomes "ctrl", and "ctrl"
    // reads back as CONTROL, LCONTROL and RCONTROL.
    for (int code = 0; code < 256; ++code) {
        for (const int flags : {0, static_cast<int>(platform::llkhf_bits::EXTENDED)}) {
            const std::string name = key_name_from_vk_scan(code, 0, flags);
            if (name.empty()) {
                continue;
            }
            EXPECT_TRUE(hid_passthrough_key_supported(name)) << name;
            const std::vector<int> keys = virtual_keys_for_key_name(name);
            EXPECT_NE(std::find(keys.begin(), keys.end(), code), keys.end())
                << name << " does not read back vk 0x" << std::hex << code;
        }
    }
}

// The helpers turn each source's own extended marker into the hook's flag, so
// key_name_from_vk_scan needs to know just that one flag to tell the Enter keys apart.
TEST(KeyNameFromVk, OtherSourcesPassTheExtendedFlagTheHookWay)
{
    EXPECT_EQ(
        key_name_from_vk_scan(vk::RETURN, 0, hook_flags_from_raw_input(platform::ri_key_bits::E0)),
        "num enter");
    EXPECT_EQ(key_name_from_vk_scan(vk::RETURN, 0,
                                    hook_flags_from_raw_input(platform::ri_key_bits::BREAK)),
              "enter");
    // In 0x011C0001 the low word is the repeat count 1, bits 16 to 23 hold the scan code 0x1C and
    // bit 24 is the extended bit. The next value, 0x001C0001, differs in bit 24 alone and gives
    // the main Enter.
    EXPECT_EQ(key_name_from_vk_scan(vk::RETURN, 0, hook_flags_from_window_lparam(0x011C0001)),
              "num enter");
    EXPECT_EQ(key_name_from_vk_scan(vk::RETURN, 0, hook_flags_from_window_lparam(0x001C0001)),
              "enter");
    // A key-up message has bits 30 and 31 set; a negative lParam must not confuse the test.
    EXPECT_EQ(hook_flags_from_window_lparam(
                  static_cast<std::intptr_t>(static_cast<std::int32_t>(0xC11C0001u))),
              platform::llkhf_bits::EXTENDED);
}

TEST(VirtualKeysForKeyName, NamesToTheKeysWhoseStateIsRead)
{
    struct Case {
        std::string name;
        std::vector<int> keys;
    };
    // Names are matched without regard to case and may have aliases, such as "return" for "enter".
    // Windows has one code for both Enter keys, so "num enter" cannot be told apart here. A sided
    // name such as "Left Ctrl" still lists all three codes. "menu" has no key, although the
    // constant MENU belongs to "alt".
    const std::vector<Case> cases = {
        {"a", {0x41}},
        {"A", {0x41}},
        {"z", {0x5A}},
        {"7", {0x37}},
        {"f1", {vk::F1}},
        {"F24", {vk::F24}},
        {"f25", {}},
        {"f0", {}},
        {"num 0", {vk::NUMPAD0}},
        {"NumPad 7", {vk::NUMPAD0 + 7}},
        {"enter", {vk::RETURN}},
        {"num enter", {vk::RETURN}},
        {"return", {vk::RETURN}},
        {"space", {vk::SPACE}},
        {"esc", {vk::ESCAPE}},
        {"page up", {vk::PRIOR}},
        {"PageDown", {vk::NEXT}},
        {"print screen", {vk::SNAPSHOT}},
        {"caps lock", {vk::CAPITAL}},
        {"scroll lock", {vk::SCROLL}},
        {"num lock", {vk::NUMLOCK}},
        {"pause", {vk::PAUSE}},
        {"delete", {vk::DEL}},
        {";", {vk::OEM_1}},
        {"'", {vk::OEM_7}},
        {"\\", {vk::OEM_5}},
        {"num /", {vk::DIVIDE}},
        {"num .", {vk::DECIMAL}},
        {"ctrl", {vk::CONTROL, vk::LCONTROL, vk::RCONTROL}},
        {"Left Ctrl", {vk::CONTROL, vk::LCONTROL, vk::RCONTROL}},
        {"shift", {vk::SHIFT, vk::LSHIFT, vk::RSHIFT}},
        {"alt", {vk::MENU, vk::LMENU, vk::RMENU}},
        {"win", {vk::LWIN, vk::RWIN}},
        {"menu", {}},
        {"mouse left", {}},
        {"num 12", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // The vectors are compared in order, so reordering a key list fails too.
        EXPECT_EQ(virtual_keys_for_key_name(c.name), c.keys) << "'" << c.name << "'";
    }
}

class AsyncKeyStateTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so keys held in one test do not carry
    // over to the next.
    platform::SimAsyncKeyState keys;
};

TEST_F(AsyncKeyStateTest, PhysicallyDownReadsAnyOfTheNamesKeys)
{
    EXPECT_FALSE(key_physically_down("ctrl", keys));
    // Both "ctrl" and "Right Ctrl" list this code, and one held code out of a name's list is
    // enough.
    keys.set_key_down(vk::RCONTROL, true);
    EXPECT_TRUE(key_physically_down("ctrl", keys));
    EXPECT_TRUE(key_physically_down("Right Ctrl", keys));
    EXPECT_FALSE(key_physically_down("alt", keys));
    // The modifier test reads the unsided code only, as Windows keeps it for either side.
    EXPECT_FALSE(ctrl_modifier_down(keys));
    // The simulated keyboard does not set the unsided code along with a sided one, so the test has
    // to do it.
    keys.set_key_down(vk::CONTROL, true);
    EXPECT_TRUE(ctrl_modifier_down(keys));

    keys.set_key_down(vk::RETURN, true);
    EXPECT_TRUE(key_physically_down("num enter", keys));
    EXPECT_TRUE(key_physically_down("enter", keys));
    // A name without keys is never down, whatever is held.
    EXPECT_FALSE(key_physically_down("menu", keys));
    EXPECT_FALSE(key_physically_down("", keys));
}

TEST_F(AsyncKeyStateTest, ModifierTestsEachReadTheirOwnKeys)
{
    struct Case {
        int held;
        bool ctrl;
        bool alt;
        bool win;
    };
    // CONTROL and MENU are unsided codes, so LMENU alone leaves the alt test false. Windows has no
    // unsided code for the Win key, which is why either side counts there.
    const std::vector<Case> cases = {
        {vk::CONTROL, true, false, false}, {vk::MENU, false, true, false},
        {vk::LWIN, false, false, true},    {vk::RWIN, false, false, true},
        {vk::LMENU, false, false, false},  {vk::SHIFT, false, false, false},
    };
    for (const Case& c : cases) {
        // Without the release, keys of earlier cases would still be held and set further
        // modifiers.
        keys.release_all();
        keys.set_key_down(c.held, true);
        EXPECT_EQ(ctrl_modifier_down(keys), c.ctrl) << c.held;
        EXPECT_EQ(alt_modifier_down(keys), c.alt) << c.held;
        EXPECT_EQ(win_modifier_down(keys), c.win) << c.held;
    }
}

TEST_F(AsyncKeyStateTest, DefaultBackendIsTheInstalledOne)
{
    // Nothing is held on the built-in simulated keyboard.
    EXPECT_FALSE(win_modifier_down());
    // This keyboard is not installed yet; calls without a keyboard argument see the key after
    // set_async_key_state.
    keys.set_key_down(vk::LWIN, true);
    platform::set_async_key_state(&keys);
    EXPECT_TRUE(win_modifier_down());
    EXPECT_TRUE(key_physically_down("win"));
    // The installed backend points to a fixture member, so it must be taken out before the fixture
    // is destroyed. Null brings back the built-in keyboard: the next check is false although keys
    // still holds LWIN.
    platform::set_async_key_state(nullptr);
    EXPECT_FALSE(win_modifier_down());
}

TEST(OsKeyInjection, CodesAndFlagsForKeysTheSystemTypes)
{
    using platform::keybd_flag::EXTENDEDKEY;
    struct Case {
        std::string name;
        std::pair<int, int> code;
    };
    // Letters and digits use their upper-case ASCII value as the code. The navigation keys and Win
    // carry EXTENDEDKEY; without it Windows takes the navigation codes for their keypad twins. {0,
    // 0} marks names this function does not cover, such as "/" or "num enter".
    const std::vector<Case> cases = {
        {"a", {'A', 0}},
        {"E", {'E', 0}},
        {"5", {'5', 0}},
        {"f1", {vk::F1, 0}},
        {"f24", {vk::F24, 0}},
        {"win", {vk::LWIN, EXTENDEDKEY}},
        {"ctrl", {vk::CONTROL, 0}},
        {"alt", {vk::MENU, 0}},
        {"shift", {vk::SHIFT, 0}},
        {"tab", {vk::TAB, 0}},
        {"enter", {vk::RETURN, 0}},
        {"escape", {vk::ESCAPE, 0}},
        {"space", {vk::SPACE, 0}},
        {"backspace", {vk::BACK, 0}},
        {"delete", {vk::DEL, EXTENDEDKEY}},
        {"insert", {vk::INSERT, EXTENDEDKEY}},
        {"home", {vk::HOME, EXTENDEDKEY}},
        {"end", {vk::END, EXTENDEDKEY}},
        {"page up", {vk::PRIOR, EXTENDEDKEY}},
        {"page down", {vk::NEXT, EXTENDEDKEY}},
        {"left", {vk::LEFT, EXTENDEDKEY}},
        {"right", {vk::RIGHT, EXTENDEDKEY}},
        {"up", {vk::UP, EXTENDEDKEY}},
        {"down", {vk::DOWN, EXTENDEDKEY}},
        {"print screen", {vk::SNAPSHOT, EXTENDEDKEY}},
        {"/", {0, 0}},
        {";", {0, 0}},
        {"num 5", {0, 0}},
        {"num enter", {0, 0}},
        {"caps lock", {0, 0}},
        {"f25", {0, 0}},
        {"", {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os_key_vk_and_flags(c.name), c.code) << "'" << c.name << "'";
    }
}

TEST(BoardPressableKeys, NamesTheBoardCanType)
{
    struct Case {
        std::string name;
        bool supported;
    };
    // A single character is accepted whatever its byte length, so "한" passes and "ab" does not.
    // That is also why "f" is fine while "fx", "f0" and "f25" fail. After "num " a number or one
    // operator must follow: "num 12" passes here although virtual_keys_for_key_name gives it no
    // keys.
    const std::vector<Case> cases = {
        {"a", true},           {"/", true},
        {"한", true}, // one character, three bytes
        {"ab", false},         {"f1", true},
        {"F24", true},         {"f25", false},
        {"f0", false},         {"f", true}, // "f" is a letter
        {"fx", false},         {"num lock", true},
        {"num enter", true},   {"num 0", true},
        {"num 12", true},      {"num *", true},
        {"num +", true},       {"num -", true},
        {"num .", true},       {"num /", true},
        {"num ", false},       {"num x", false},
        {"num **", false},     {"page up", true},
        {"PageDown", true},    {"print screen", true},
        {"scroll lock", true}, {"caps lock", true},
        {"pause", true},       {"esc", true},
        {"escape", true},      {"Left Windows", true},
        {"ctrl", true},        {"menu", false},
        {"mouse left", false}, {"wheel up", false},
        {"", false},           {"   ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hid_passthrough_key_supported(c.name), c.supported) << "'" << c.name << "'";
    }
}

TEST(ListenerKeys, CharactersAndSpecialKeysToKeyNames)
{
    using K = ListenerSpecialKey;
    struct Case {
        ListenerKeyEvent event;
        std::string name;
    };
    // Letters become lower-case names; control characters such as 0x03 give none. Sided modifiers
    // lose their side. Function keys end at f12 and the lock keys have no name here, although
    // key_name_from_vk_scan names both f13 and caps lock.
    const std::vector<Case> cases = {
        {{"a", K::none}, "a"},
        {{"A", K::none}, "a"},
        {{" ", K::none}, "space"},
        {{"\x03", K::none}, ""}, // Ctrl+C
        {{"\x1f", K::none}, ""},
        {{"/", K::none}, "/"},
        {{"7", K::none}, "7"}, // keypad digits arrive as plain characters
        {{"", K::none}, ""},
        {{"", K::esc}, "esc"},
        {{"", K::enter}, "enter"},
        {{"", K::tab}, "tab"},
        {{"", K::space}, "space"},
        {{"", K::backspace}, "backspace"},
        {{"", K::delete_key}, "delete"},
        {{"", K::insert}, "insert"},
        {{"", K::home}, "home"},
        {{"", K::end}, "end"},
        {{"", K::page_up}, "page up"},
        {{"", K::page_down}, "page down"},
        {{"", K::up}, "up"},
        {{"", K::down}, "down"},
        {{"", K::left}, "left"},
        {{"", K::right}, "right"},
        {{"", K::f1}, "f1"},
        {{"", K::f9}, "f9"},
        {{"", K::f12}, "f12"},
        {{"", K::f13}, ""},
        {{"", K::f24}, ""},
        {{"", K::ctrl}, "ctrl"},
        {{"", K::ctrl_l}, "ctrl"},
        {{"", K::ctrl_r}, "ctrl"},
        {{"", K::shift_r}, "shift"},
        {{"", K::alt_l}, "alt"},
        {{"", K::alt_gr}, "alt"},
        {{"", K::cmd}, "win"},
        {{"", K::cmd_r}, "win"},
        {{"", K::caps_lock}, ""},
        {{"", K::num_lock}, ""},
        {{"", K::menu}, ""},
        {{"", K::media}, ""},
        {{"", K::other}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convert_listener_key(c.event), c.name)
            << "'" << c.event.character << "' special " << static_cast<int>(c.event.special);
    }
}

TEST(ListenerKeys, MouseButtons)
{
    EXPECT_EQ(convert_mouse_button(ListenerMouseButton::left), "left");
    EXPECT_EQ(convert_mouse_button(ListenerMouseButton::right), "right");
    EXPECT_EQ(convert_mouse_button(ListenerMouseButton::middle), "middle");
    // Further buttons share the name of the middle one, so the name alone does not tell them
    // apart.
    EXPECT_EQ(convert_mouse_button(ListenerMouseButton::other), "middle");
}

} // namespace
} // namespace qs::model
