// The physical US key the board presses for each key name, checked against X's own keysym
// definitions rather than against numbers copied from the code under test.
#include "board_emulator/board_key_keysyms.h"
#include "board_emulator/board_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#if __has_include(<X11/keysym.h>)
#include <X11/keysym.h>
#define QS_TEST_HAVE_KEYSYMS 1
#endif

namespace {

#if QS_TEST_HAVE_KEYSYMS

struct KeysymCase {
    std::string_view name;
    unsigned long keysym;
};

const std::vector<KeysymCase> kMapped = {
    // Letters: both cases are the one letter key.
    {"a", XK_a},
    {"m", XK_m},
    {"z", XK_z},
    {"A", XK_a},
    {"Q", XK_q},
    {"Z", XK_z},
    // Digits.
    {"0", XK_0},
    {"1", XK_1},
    {"9", XK_9},
    // Unshifted US punctuation.
    {"-", XK_minus},
    {"=", XK_equal},
    {"[", XK_bracketleft},
    {"]", XK_bracketright},
    {"\\", XK_backslash},
    {";", XK_semicolon},
    {"'", XK_apostrophe},
    {"`", XK_grave},
    {",", XK_comma},
    {".", XK_period},
    {"/", XK_slash},
    {" ", XK_space},
    // Shifted characters press the key that carries them; shift is sent separately.
    {"!", XK_1},
    {"@", XK_2},
    {")", XK_0},
    {"_", XK_minus},
    {"+", XK_equal},
    {"{", XK_bracketleft},
    {"}", XK_bracketright},
    {"|", XK_backslash},
    {":", XK_semicolon},
    {"\"", XK_apostrophe},
    {"~", XK_grave},
    {"<", XK_comma},
    {">", XK_period},
    {"?", XK_slash},
    // Function keys, including a written-out leading zero the board also accepts.
    {"f1", XK_F1},
    {"f9", XK_F9},
    {"f10", XK_F10},
    {"f12", XK_F12},
    {"f13", XK_F13},
    {"f24", XK_F24},
    {"f01", XK_F1},
    // Named keys.
    {"up", XK_Up},
    {"down", XK_Down},
    {"left", XK_Left},
    {"right", XK_Right},
    {"home", XK_Home},
    {"end", XK_End},
    {"page up", XK_Page_Up},
    {"page down", XK_Page_Down},
    {"insert", XK_Insert},
    {"delete", XK_Delete},
    {"backspace", XK_BackSpace},
    {"enter", XK_Return},
    {"esc", XK_Escape},
    {"tab", XK_Tab},
    {"space", XK_space},
    {"pause", XK_Pause},
    {"caps lock", XK_Caps_Lock},
    {"scroll lock", XK_Scroll_Lock},
    {"print screen", XK_Print},
    // Modifiers are the left-hand keys.
    {"ctrl", XK_Control_L},
    {"alt", XK_Alt_L},
    {"shift", XK_Shift_L},
    {"win", XK_Super_L},
    // The number pad.
    {"num lock", XK_Num_Lock},
    {"num enter", XK_KP_Enter},
    {"num 0", XK_KP_0},
    {"num 5", XK_KP_5},
    {"num 9", XK_KP_9},
    {"num *", XK_KP_Multiply},
    {"num +", XK_KP_Add},
    {"num -", XK_KP_Subtract},
    {"num .", XK_KP_Decimal},
    {"num /", XK_KP_Divide},
};

TEST(BoardKeyKeysym, MapsEveryNameToItsPhysicalUsKey)
{
    for (const auto& c : kMapped) {
        SCOPED_TRACE(std::string("name \"") + std::string(c.name) + "\"");
        // The sink maps shifted and upper-case characters too, though the board (which takes
        // only the key vocabulary) never hands it one.
        const auto keysym = qs::emu::board_key_keysym(c.name);
        ASSERT_TRUE(keysym.has_value());
        EXPECT_EQ(*keysym, c.keysym);
    }
}

#else

TEST(BoardKeyKeysym, MapsEveryNameToItsPhysicalUsKey)
{
    GTEST_SKIP() << "X11/keysym.h is not installed (x11proto-dev): no reference keysyms";
}

#endif

TEST(BoardKeyKeysym, NamesWithoutAUsKeyHaveNone)
{
    const std::vector<std::string_view> names = {
        "",
        "ab",
        "\xC3\xA9",         // é: a key on some layouts, but not on the US one
        "\xED\x95\x9C",     // 한
        "\xF0\x9F\x98\x80", // an emoji
        "\t",
        "\x7F",
        "mouse left",
        "wheel up",
        "f0",
        "f25",
        "f-1",
        "f1x",
        "num 10",
        "num",
        "num ",
        "page",
        "Enter",
        "UP",
        "return",
        "ctrl+a",
    };
    for (auto name : names) {
        SCOPED_TRACE(std::string("name \"") + std::string(name) + "\"");
        EXPECT_FALSE(qs::emu::board_key_keysym(name).has_value());
    }
}

// Whatever the board rejects can never reach the sink; every character it accepts from the
// printable ASCII range must have a key, or the emulator would silently drop typed text.
TEST(BoardKeyKeysym, EveryAcceptedPrintableAsciiCharacterHasAKey)
{
    int accepted = 0;
    for (char c = 0x20; c < 0x7F; ++c) {
        const std::string name(1, c);
        SCOPED_TRACE(std::string("character \"") + name + "\"");
        if (qs::emu::board_key_supported(name)) {
            ++accepted;
            EXPECT_TRUE(qs::emu::board_key_keysym(name).has_value());
        }
    }
    // a-z, 0-9 and the eleven punctuation keys.
    EXPECT_EQ(accepted, 26 + 10 + 11);
}

} // namespace
