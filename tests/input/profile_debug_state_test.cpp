#include "input/keyboard_passthrough_state.h"
#include "input/keyboard_trace_filter.h"
#include "input/profile_debug_state.h"
#include "input/trigger_key_index.h"
#include "input/win_key_state.h"
#include "model/key_codes.h"
#include "platform/sim/sim_async_key_state.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qs::input {
namespace {

class DebugStateTest : public ::testing::Test {
protected:
    WinKeyState win;
    KeyboardPassthroughState passthrough;
    platform::SimAsyncKeyState async_keys;
};

TEST_F(DebugStateTest, IdleSnapshotHasEverySlotInOrder)
{
    ProfileDebugState state{win, passthrough, {}, &async_keys};
    EXPECT_EQ(state.profile_debug_state(),
              "state(win_key_down=False, profile_latch=False, physical_win=False, "
              "async_win=False, forwarded=False, profile_active=False, shell_active=False, "
              "mode=-, hold_other=False, down=[], pass=[], phys=[], combo=[], suppress=[], "
              "own_fg=False)");
}

TEST_F(DebugStateTest, BusySnapshotShowsEachSourceInItsSlot)
{
    win.win_key_down = true;
    win.profile_win_latch_down = true;
    win.win_passthrough_forwarded = true;
    win.win_hold_had_non_win_key = true;
    win.set_win_hotkey_mode(WinHotkeyMode::passthrough);
    win.add_profile_hotkey_down(3);
    win.add_profile_hotkey_down(0);
    async_keys.set_key_down(platform::vk::RWIN, true);
    passthrough.with_lock([](KeyboardPassthroughState::Sets& sets) {
        sets.keyboard_passthrough_down = {"win", "a", "ctrl"};
        sets.keyboard_physical_down = {"win", "page up"};
        sets.win_hold_passthrough_keys = {"e"};
        sets.win_combo_suppressed_until_keyup = {"'", "\\", "한"};
    });
    ProfileDebugState state{win, passthrough, [] { return true; }, &async_keys};
    EXPECT_EQ(state.profile_debug_state(),
              "state(win_key_down=True, profile_latch=True, physical_win=True, async_win=True, "
              "forwarded=True, profile_active=False, shell_active=False, mode=passthrough, "
              "hold_other=True, down=[0, 3], pass=['a', 'ctrl', 'win'], "
              "phys=['page up', 'win'], combo=['e'], suppress=[\"'\", '\\\\', '한'], "
              "own_fg=True)");
}

TEST_F(DebugStateTest, FailingSourceShowsFalseAndTheSnapshotIsStillProduced)
{
    win.win_profile_hotkey_active = true;
    win.win_shell_hotkey_active = true;
    ProfileDebugState state{win, passthrough, []() -> bool { throw std::runtime_error("gone"); },
                            &async_keys};
    const std::string text = state.profile_debug_state();
    EXPECT_NE(text.find("profile_active=True, shell_active=True"), std::string::npos) << text;
    EXPECT_NE(text.find("own_fg=False)"), std::string::npos) << text;
}

TEST(TraceSpelling, VirtualKeysListsAndBooleans)
{
    EXPECT_EQ(trace_vk(0x5B), "0x5B");
    EXPECT_EQ(trace_vk(0x8), "0x08");
    EXPECT_EQ(trace_vk(0x1A2), "0x1A2");
    EXPECT_EQ(trace_key_list({}), "[]");
    EXPECT_EQ(trace_key_list({"ctrl", "a"}), "['a', 'ctrl']");
    EXPECT_EQ(trace_key_list({"\"", "'\""}), "['\"', '\\'\"']");
    EXPECT_EQ(trace_index_list({11, 2}), "[2, 11]");
    EXPECT_EQ(trace_bool(true), "True");
    EXPECT_EQ(trace_bool(false), "False");
}

TEST(ProfileTraceVk, WatchedKeysByCodeOrName)
{
    struct Case {
        int vk;
        const char* name;
        bool traced;
    };
    const std::vector<Case> cases = {
        {platform::vk::LWIN, "", true},
        {platform::vk::RWIN, "", true},
        {platform::vk::F1, "", true},
        {platform::vk::F12, "", true},
        {platform::vk::F13, "f13", false},
        {0, "f12", true},
        {0, "F7", true},
        {0, "f13", false},
        {0, "f0", false},
        {0, "f01", false},
        {0, "d", true},
        {0, "s", true},
        {0, "a", false},
        {0, "PageDown", true},
        {0, "page up", true},
        {0, "Left Ctrl", true},
        {0, "right alt", true},
        {0, "shift", true},
        {0, "windows", true},
        {0, "num lock", true},
        {0, "delete", true},
        {0, "backspace", true},
        {0, "home", true},
        {0, "end", true},
        {0, "enter", false},
        {0, "", false},
        {0x41, "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profile_trace_vk(c.vk, c.name), c.traced) << c.vk << " '" << c.name << "'";
    }
}

TEST(TriggerKeyIndex, ConfiguredTriggerKeysAndTheirModifiers)
{
    TriggerKeyIndex index;
    EXPECT_FALSE(index.keyboard_key_is_configured_trigger("a"));

    index.rebuild({"A", "F5"}, {{"ctrl", {"Q"}}, {"alt", {}}});
    struct Case {
        const char* key;
        bool configured;
    };
    const std::vector<Case> cases = {
        {"a", true},    {"f5", true}, {"q", true}, {"Control", true}, // ctrl+q exists
        {"alt", false},                                               // no combination uses Alt
        {"b", false},   {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index.keyboard_key_is_configured_trigger(c.key), c.configured) << c.key;
    }

    // A rebuild replaces the tables entirely.
    index.rebuild({}, {{"alt", {"x"}}});
    EXPECT_FALSE(index.keyboard_key_is_configured_trigger("a"));
    EXPECT_FALSE(index.keyboard_key_is_configured_trigger("ctrl"));
    EXPECT_TRUE(index.keyboard_key_is_configured_trigger("alt"));
    EXPECT_TRUE(index.keyboard_key_is_configured_trigger("x"));
}

class TraceFilterTest : public ::testing::Test {
protected:
    WinKeyState win;
    KeyboardPassthroughState passthrough;
    TriggerKeyIndex triggers;
    bool selective = false;
    bool win_capture = false;
    KeyboardTraceFilter filter{
        win, passthrough, triggers, {[this] { return selective; }, [this] { return win_capture; }}};
};

TEST_F(TraceFilterTest, ClassicPipelineTracesTheWatchedKeysOnly)
{
    triggers.rebuild({"g"}, {});
    win.win_key_down = true;
    EXPECT_TRUE(filter.should_trace_keyboard_input(platform::vk::F1 + 2, "f3"));
    EXPECT_TRUE(filter.should_trace_keyboard_input(0, "d"));
    // Neither a trigger nor a Win hold widens the classic filter.
    EXPECT_FALSE(filter.should_trace_keyboard_input(0x47, "g"));
    EXPECT_FALSE(filter.should_trace_keyboard_input(0x48, "h"));
}

TEST_F(TraceFilterTest, SelectivePipelineTracesAroundWinHoldsAndConfiguredTriggers)
{
    selective = true;
    triggers.rebuild({"g"}, {{"alt", {"j"}}});
    // Idle: only Win itself and configured trigger keys.
    EXPECT_TRUE(filter.should_trace_keyboard_input(platform::vk::LWIN, "win"));
    EXPECT_TRUE(filter.should_trace_keyboard_input(0x47, "g"));
    EXPECT_TRUE(filter.should_trace_keyboard_input(0x4A, "j"));
    EXPECT_TRUE(filter.should_trace_keyboard_input(platform::vk::LMENU, "alt"));
    EXPECT_FALSE(filter.should_trace_keyboard_input(0x48, "h"));
    // The ordinary-mode keys are not special here.
    EXPECT_FALSE(filter.should_trace_keyboard_input(0x44, "d"));
    EXPECT_FALSE(filter.should_trace_keyboard_input(0, ""));

    const auto traced_h = [&] { return filter.should_trace_keyboard_input(0x48, "h"); };
    win_capture = true;
    EXPECT_TRUE(traced_h());
    win_capture = false;
    win.profile_win_latch_down = true;
    EXPECT_TRUE(traced_h());
    win.profile_win_latch_down = false;
    win.win_key_down = true;
    EXPECT_TRUE(traced_h());
    win.win_key_down = false;
    passthrough.with_lock(
        [](KeyboardPassthroughState::Sets& sets) { sets.keyboard_physical_down = {"win"}; });
    EXPECT_TRUE(traced_h());
    passthrough.with_lock(
        [](KeyboardPassthroughState::Sets& sets) { sets.keyboard_physical_down.clear(); });
    EXPECT_FALSE(traced_h());
    EXPECT_FALSE(filter.should_trace_keyboard_input(0, ""));
}

} // namespace
} // namespace qs::input
