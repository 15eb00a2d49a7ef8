// A desktop whose hooks only observe and whose armed triggers alone can be swallowed (X11): the
// engine arms exactly its triggers, types no ordinary key through the board, lets Ctrl reach the
// target natively and still swallows and plays its triggers, combinations and mouse triggers.

#include "capture_test_support.h"

#include "platform/sim/sim_desktop.h"
#include "platform/win_values.h"

#include <algorithm>

namespace qs::input::test {
namespace {

namespace vk = platform::vk;
using platform::ArmedMouseTrigger;

std::vector<model::MacroModel> native_desktop_macros()
{
    return {macro("hi", "f2", "once", {action("key_tap", "h"), action("key_tap", "i")}),
            macro("ctrl", "f3", "once", {action("key_tap", "c")}, "ctrl"),
            macro("alt", "q", "once", {action("key_tap", "z")}, "alt"),
            macro("rc", "mouse right", "once", {action("key_tap", "r")}),
            macro("wheel", "wheel down", "once", {action("key_tap", "w")})};
}

TEST_F(CaptureScenario, TheEngineArmsExactlyItsTriggersAndDisarmsAtTheEnd)
{
    start(native_desktop_macros(), /*board=*/true, /*keys_pass_natively=*/true);
    const platform::ArmedTriggers armed = runner_->desktop().armed_triggers();
    // The profile keys F1 ... F12 with Win stay armed whatever the macros are.
    std::vector<platform::ArmedKeyTrigger> profile_keys;
    for (std::uint32_t f = vk::F1; f <= vk::F12; ++f) {
        profile_keys.push_back({f, vk::LWIN});
    }
    std::vector<platform::ArmedKeyTrigger> keys = profile_keys;
    keys.insert(keys.end(), {{'Q', vk::MENU}, {vk::F1 + 1, 0}, {vk::F1 + 2, vk::CONTROL}});
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(armed.keys, keys);
    EXPECT_EQ(armed.mouse, (std::vector<ArmedMouseTrigger>{ArmedMouseTrigger::right_button,
                                                           ArmedMouseTrigger::wheel_down}));
    runner_->controller().set_macros({});
    EXPECT_EQ(runner_->desktop().armed_triggers(), (platform::ArmedTriggers{profile_keys, {}}));
}

TEST_F(CaptureScenario, OnAnObservingDesktopOrdinaryKeysNeverGoThroughTheBoard)
{
    start(native_desktop_macros(), /*board=*/true, /*keys_pass_natively=*/true);
    struct Case {
        const char* what;
        const char* script;
        const char* target;
        const char* board;
    };
    const Case cases[] = {
        {"typing reaches the target natively, once per stroke",
         "d:a t:15 u:a t:15 d:a t:30 d:a t:15 u:a", "dn:a up:a dn:a dn:a up:a", ""},
        {"a trigger is swallowed and its macro typed", "d:f2 t:40 u:f2", "dn:h up:h dn:i up:i",
         "KP|h KP|i"},
        {"Ctrl passes at once and its combination fires", "d:ctrl t:20 d:f3 t:40 u:f3 t:20 u:ctrl",
         "dn:ctrl dn:c up:c up:ctrl", "KP|c"},
        {"Ctrl held past the hold-back: an ordinary shortcut, natively",
         "d:ctrl t:200 d:c t:20 u:c u:ctrl", "dn:ctrl dn:c up:c up:ctrl", ""},
        {"a held Ctrl keeps the plain trigger from firing: F2 goes to the target",
         "d:ctrl t:20 d:f2 t:20 u:f2 u:ctrl", "dn:ctrl dn:f2 up:f2 up:ctrl", ""},
        {"an Alt combination", "d:alt t:20 d:q t:40 u:q t:20 u:alt", "dn:alt dn:z up:z up:alt",
         "KP|z"},
        {"a mapped right button is swallowed both ways", "md:right t:30 mu:right", "dn:r up:r",
         "KP|r"},
        {"an unmapped button and the unmapped wheel direction pass", "md:left mu:left wu",
         "mdn:left mup:left wheel:+1", ""},
        {"a lone Win tap reaches the target once, natively", "d:win t:30 u:win", "dn:win up:win",
         ""},
        {"a Win shortcut reaches the target once, natively", "d:win t:20 d:e t:20 u:e t:20 u:win",
         "dn:win dn:e up:e up:win", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runner_->clear_events();
        EXPECT_EQ(play_and_settle(c.script), c.target);
        EXPECT_EQ(board_text(), c.board);
    }
}

// Win+F1 ... Win+F12 on a desktop that cannot hold Win back: Win reaches the target natively,
// the profile key (no trigger of any macro) is taken away and switches profiles, and after the
// switch the new profile's trigger fires while the old profile's reaches the target.
TEST_F(CaptureScenario, OnAnObservingDesktopWinAndAFunctionKeySwitchProfiles)
{
    simtool::SimRunner::Options options;
    options.profiles = {{macro("first", "f5", "once", {action("key_tap", "h")})},
                        {macro("second", "f4", "once", {action("key_tap", "x")})}};
    options.macros = options.profiles.front();
    options.keys_pass_natively = true;
    options.clock_rate = 0.5;
    runner_ = std::make_unique<simtool::SimRunner>(options);
    std::string error;
    ASSERT_TRUE(runner_->start(&error)) << error;

    EXPECT_EQ(play_and_settle("d:win t:20 d:f2 t:30 u:f2 t:20 u:win"), "dn:win up:win");
    EXPECT_TRUE(wait_until(10.0, [&] { return runner_->active_profile() == 1; }))
        << "active profile " << runner_->active_profile();
    EXPECT_EQ(board_text(), "");
    runner_->clear_events();
    EXPECT_TRUE(wait_until(10.0, [&] {
        return runner_->desktop().armed_triggers().keys.size() == 13; // F4 and the profile keys
    }));
    EXPECT_EQ(play_and_settle("d:f4 t:40 u:f4 t:40 d:f5 t:20 u:f5"), "dn:x up:x dn:f5 up:f5");
}

} // namespace
} // namespace qs::input::test
