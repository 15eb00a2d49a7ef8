// The X11 desktop's decisions that need no X server: which device is the board, which passive
// grabs stand for the armed triggers, and how X keys read as Windows virtual keys.
#include "platform/win_values.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_input_rules.h"
#include "platform/x11/x11_key_map.h"

#include <gtest/gtest.h>

#include <map>

namespace qs::platform::x11 {
namespace {

// ---- keysyms and virtual keys ----------------------------------------------------------------

struct KeysymCase {
    std::uint32_t keysym;
    int vk;
    bool extended;
};

TEST(X11KeyMap, KeysymsReadAsTheWindowsKeyOfAUsKeyboard)
{
    const KeysymCase cases[] = {
        {'a', 'A', false},
        {'A', 'A', false}, // a layout whose first level is upper case
        {'1', '1', false},
        {0xFFBE, vk::F1, false},  // F1
        {0xFFBF, 0x71, false},    // F2
        {0xFFD5, vk::F24, false}, // F24
        {0xFF0D, vk::RETURN, false},
        {0xFF8D, vk::RETURN, true}, // KP_Enter: Enter with the extended flag
        {0xFFE3, vk::LCONTROL, false},
        {0xFFE4, vk::RCONTROL, true},
        {0xFFE9, vk::LMENU, false},
        {0xFE03, vk::RMENU, true}, // AltGr
        {0xFFE2, vk::RSHIFT, false},
        {0xFFEB, vk::LWIN, true},
        {0xFF50, vk::HOME, true},  // Home of the navigation block
        {0xFF95, vk::HOME, false}, // the keypad's Home (Num Lock off)
        {0xFFB7, vk::NUMPAD0 + 7, false},
        {0xFF52, vk::UP, true},
        {0x003B, vk::OEM_1, false},
        {0x003A, vk::OEM_1, false}, // colon: the same key
        {0x0027, vk::OEM_7, false},
        {0xFF31, 0x15, false}, // Hangul
    };
    for (const KeysymCase& c : cases) {
        SCOPED_TRACE(c.keysym);
        const auto key = virtual_key_for_keysym(c.keysym);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->vk, c.vk);
        EXPECT_EQ(key->extended, c.extended);
    }
    EXPECT_FALSE(virtual_key_for_keysym(0x00E9).has_value()); // eacute: no key of its own here
    EXPECT_FALSE(virtual_key_for_keysym(0).has_value());
}

TEST(X11KeyMap, EveryKeysymOfAVirtualKeyReadsBackAsThatKey)
{
    const std::map<int, std::vector<std::uint32_t>> cases = {
        {'Q', {'q'}},
        {vk::F1 + 1, {0xFFBF}},
        {vk::RETURN, {0xFF0D, 0xFF8D}},
        {vk::CONTROL, {0xFFE3, 0xFFE4}},
        {vk::MENU, {0xFFE9, 0xFFE7, 0xFFEA, 0xFE03}},
        {vk::HOME, {0xFF50, 0xFF95}},
        {vk::OEM_1, {0x003B}}, // the shifted colon is never looked for
    };
    for (const auto& [vk_code, keysyms] : cases) {
        SCOPED_TRACE(vk_code);
        EXPECT_EQ(keysyms_for_virtual_key(vk_code), keysyms);
    }
    EXPECT_TRUE(keysyms_for_virtual_key(0xFF).empty());
    // Round trip: a virtual key's main keysym names that key again (modifiers by their side).
    for (int vk_code : {int('A'), int('7'), vk::F12, vk::SPACE, vk::TAB, vk::DEL, vk::NUMPAD0,
                        vk::OEM_PERIOD, vk::LWIN, vk::SNAPSHOT}) {
        SCOPED_TRACE(vk_code);
        const auto syms = keysyms_for_virtual_key(vk_code);
        ASSERT_FALSE(syms.empty());
        EXPECT_EQ(virtual_key_for_keysym(syms.front())->vk, vk_code);
    }
}

TEST(X11HookRecords, KeyEdgesBecomeTheRecordsAWindowsHookReads)
{
    std::uintptr_t wparam = 0;
    KeyboardHookRecord record;
    ASSERT_TRUE(
        keyboard_hook_record_for(KeyEdge{67, 0xFFBF, true, false, false, 12}, wparam, record));
    EXPECT_EQ(wparam, wm::KEYDOWN);
    EXPECT_EQ(record.vk_code, 0x71u);
    EXPECT_EQ(record.scan_code, static_cast<std::uint32_t>(default_scan_code(0x71)));
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.time, 12u);

    ASSERT_TRUE(
        keyboard_hook_record_for(KeyEdge{105, 0xFFE4, false, false, true, 0}, wparam, record));
    EXPECT_EQ(wparam, wm::KEYUP);
    EXPECT_EQ(record.vk_code, static_cast<std::uint32_t>(vk::RCONTROL));
    EXPECT_EQ(record.flags, llkhf_bits::EXTENDED | llkhf_bits::INJECTED | llkhf_bits::UP);

    ASSERT_TRUE(keyboard_hook_record_for(KeyEdge{62, 0xFFE2, true}, wparam, record));
    EXPECT_EQ(record.scan_code, static_cast<std::uint32_t>(SCAN_RSHIFT));

    EXPECT_FALSE(keyboard_hook_record_for(KeyEdge{200, 0x1008FF11, true}, wparam, record));
}

TEST(X11HookRecords, ButtonsBecomeMouseMessages)
{
    struct Case {
        int button;
        bool pressed;
        bool reported;
        std::uint32_t message;
        int wheel;
    };
    const Case cases[] = {
        {1, true, true, wm::LBUTTONDOWN, 0},
        {1, false, true, wm::LBUTTONUP, 0},
        {3, true, true, wm::RBUTTONDOWN, 0},
        {3, false, true, wm::RBUTTONUP, 0},
        {2, true, true, wm::MBUTTONDOWN, 0},
        {4, true, true, wm::MOUSEWHEEL, 120},
        {5, true, true, wm::MOUSEWHEEL, -120},
        {4, false, false, 0, 0},
        {5, false, false, 0, 0},
        {8, true, true, wm::XBUTTONDOWN, 0},
        {6, true, false, 0, 0}, // horizontal scrolling is no trigger and no Windows wheel here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button * 10 + c.pressed);
        std::uintptr_t wparam = 0;
        MouseHookRecord record;
        EXPECT_EQ(mouse_hook_record_for(c.button, c.pressed, 5, 6, 0, wparam, record), c.reported);
        if (c.reported) {
            EXPECT_EQ(wparam, c.message);
            EXPECT_EQ(record.x, 5);
            if (c.message == wm::MOUSEWHEEL) {
                EXPECT_EQ(wheel_delta_of(record.mouse_data), c.wheel);
            }
        }
    }
}

// ---- devices ---------------------------------------------------------------------------------

TEST(X11Devices, TheBoardIsToldApartByNameIdsAndAttachment)
{
    using U = DeviceUse;
    const std::vector<DeviceEntry> devices = {
        {2, "Virtual core pointer", U::master_pointer, 3, {}},
        {3, "Virtual core keyboard", U::master_keyboard, 2, {}},
        {4, "Virtual core XTEST pointer", U::slave_pointer, 2, {}},
        {5, "Virtual core XTEST keyboard", U::slave_keyboard, 3, {}},
        {6, "AT Translated Set 2 keyboard", U::slave_keyboard, 3, {}},
        {7, "Logitech USB Optical Mouse", U::slave_pointer, 2, std::make_pair(0x046Du, 0xC077u)},
        {8, "Arduino LLC Arduino Leonardo", U::slave_keyboard, 3, {}},
        {9, "USB HID 2341:8036", U::slave_pointer, 2, std::make_pair(0x2341u, 0x8036u)},
        {10, "Raspberry Pi Pico", U::slave_keyboard, 3, {}},
        // The emulator's master pair and the XTEST slaves it types through.
        {11, "Quillstream board pointer", U::master_pointer, 12, {}},
        {12, "Quillstream board keyboard", U::master_keyboard, 11, {}},
        {13, "Quillstream board XTEST pointer", U::slave_pointer, 11, {}},
        {14, "Quillstream board XTEST keyboard", U::slave_keyboard, 12, {}},
        // A slave moved under the board's master is the board's too, whatever its name.
        {15, "Some Keyboard", U::slave_keyboard, 12, {}},
        {16, "Floating Pad", U::floating, 0, {}},
        {17, "SparkFun Pro Micro", U::slave_keyboard, 3, std::make_pair(0x1B4Fu, 0x9206u)},
        {18, "Generic keyboard", U::slave_keyboard, 3, std::make_pair(0x2E8Au, 0x000Au)},
    };
    const std::map<int, DeviceKind> expected = {
        {2, DeviceKind::physical}, {3, DeviceKind::physical}, {4, DeviceKind::physical},
        {5, DeviceKind::physical}, {6, DeviceKind::physical}, {7, DeviceKind::physical},
        {8, DeviceKind::board},    {9, DeviceKind::board},    {10, DeviceKind::board},
        {11, DeviceKind::board},   {12, DeviceKind::board},   {13, DeviceKind::board},
        {14, DeviceKind::board},   {15, DeviceKind::board},   {16, DeviceKind::physical},
        {17, DeviceKind::board},   {18, DeviceKind::board},
    };
    const auto kinds = classify_devices(devices);
    EXPECT_EQ(kinds, expected);
    // Grabs hold the user's masters only.
    EXPECT_EQ(grabbed_masters(devices, kinds), (std::vector<int>{2, 3}));
}

TEST(X11Devices, NamesCarryTheUsbIdsAsAWindowsInterfaceNameDoes)
{
    EXPECT_EQ(device_interface_name(
                  {9, "USB HID", DeviceUse::slave_keyboard, 3, std::make_pair(0x2341u, 0x8036u)}),
              "USB HID#vid_2341&pid_8036");
    EXPECT_EQ(
        device_interface_name({5, "Virtual core XTEST keyboard", DeviceUse::slave_keyboard, 3, {}}),
        "Virtual core XTEST keyboard");
    EXPECT_TRUE(device_name_is_board("ARDUINO Micro"));
    EXPECT_FALSE(device_name_is_board("Microsoft Natural Keyboard"));
    EXPECT_FALSE(usb_id_is_board(0x2341, 0x0043)); // an Uno: no HID keyboard
}

// ---- grabs -----------------------------------------------------------------------------------

// A server with US keys: letters from 38, F1 at 67, Return 36 and KP_Enter 104, the Control keys
// 37 and 105, Home 110 and the keypad's Home 79.
std::vector<int> us_keycodes(std::uint32_t keysym)
{
    static const std::map<std::uint32_t, std::vector<int>> codes = {
        {'a', {38}},     {'q', {24}},     {0xFFBE, {67}},  {0xFFBF, {68}},
        {0xFFC0, {69}},  {0xFF0D, {36}},  {0xFF8D, {104}}, {0xFFE3, {37}},
        {0xFFE4, {105}}, {0xFF50, {110}}, {0xFF95, {79}},
    };
    auto it = codes.find(keysym);
    return it == codes.end() ? std::vector<int>{} : it->second;
}

TEST(X11Grabs, ArmedTriggersBecomeExactlyTheirGrabs)
{
    constexpr std::uint32_t NUM = 1u << 4; // Mod2, Num Lock on most servers
    const std::vector<std::uint32_t> ctrl_states = {
        xmod::CONTROL,
        xmod::CONTROL | xmod::SHIFT,
        xmod::CONTROL | xmod::LOCK,
        xmod::CONTROL | xmod::SHIFT | xmod::LOCK,
        xmod::CONTROL | NUM,
        xmod::CONTROL | NUM | xmod::SHIFT,
        xmod::CONTROL | NUM | xmod::LOCK,
        xmod::CONTROL | NUM | xmod::SHIFT | xmod::LOCK,
    };
    std::vector<std::uint32_t> alt_states;
    for (std::uint32_t s : ctrl_states) {
        alt_states.push_back((s & ~xmod::CONTROL) | xmod::MOD1);
    }
    std::sort(alt_states.begin(), alt_states.end());
    std::vector<std::uint32_t> win_states;
    for (std::uint32_t s : ctrl_states) {
        win_states.push_back((s & ~xmod::CONTROL) | xmod::MOD4);
    }
    std::sort(win_states.begin(), win_states.end());
    struct Case {
        const char* what;
        ArmedTriggers armed;
        GrabSet grabs;
    };
    const std::vector<Case> cases = {
        {"nothing armed", {}, {}},
        {"a plain key: every state", {{{0x71, 0}}, {}}, {{{68, {xmod::ANY}}}, {}}},
        {"ctrl+f3: only with Ctrl down", {{{0x72, vk::CONTROL}}, {}}, {{{69, ctrl_states}}, {}}},
        {"alt+a", {{{'A', vk::MENU}}, {}}, {{{38, alt_states}}, {}}},
        {"win+f2, a profile key: only with Super down",
         {{{0x71, vk::LWIN}}, {}},
         {{{68, win_states}}, {}}},
        {"a plain trigger takes its combination's states in",
         {{{'A', vk::CONTROL}, {'A', 0}}, {}},
         {{{38, {xmod::ANY}}}, {}}},
        {"enter grabs both Enter keys",
         {{{vk::RETURN, 0}}, {}},
         {{{36, {xmod::ANY}}, {104, {xmod::ANY}}}, {}}},
        {"a trigger on a modifier grabs both sides",
         {{{vk::CONTROL, 0}}, {}},
         {{{37, {xmod::ANY}}, {105, {xmod::ANY}}}, {}}},
        {"a key the layout lacks grabs nothing", {{{vk::F24, 0}}, {}}, {}},
        {"a modifier that is no trigger modifier grabs nothing", {{{'A', vk::SHIFT}}, {}}, {}},
        {"mouse triggers grab their buttons",
         {{},
          {ArmedMouseTrigger::wheel_down, ArmedMouseTrigger::right_button,
           ArmedMouseTrigger::left_button, ArmedMouseTrigger::wheel_up}},
         {{}, {1, 3, 4, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(grab_set_for(c.armed, us_keycodes, NUM), c.grabs);
    }
    // A server without Num Lock has half as many states to grab.
    const GrabSet no_num = grab_set_for({{{0x72, vk::CONTROL}}, {}}, us_keycodes, 0);
    ASSERT_EQ(no_num.keys.size(), 1u);
    EXPECT_EQ(no_num.keys[0].modifiers,
              (std::vector<std::uint32_t>{xmod::CONTROL, xmod::CONTROL | xmod::SHIFT,
                                          xmod::CONTROL | xmod::LOCK,
                                          xmod::CONTROL | xmod::SHIFT | xmod::LOCK}));
}

} // namespace
} // namespace qs::platform::x11
