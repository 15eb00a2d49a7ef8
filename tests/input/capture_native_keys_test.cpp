// A desktop whose hooks only observe and whose armed triggers alone can be swallowed (X11): the
// engine arms exactly its triggers, types no ordinary key through the board, lets Ctrl reach the
// target natively and still swallows and plays its triggers, combinations and mouse triggers.

#include "capture_test_support.h"

#include "platform/sim/sim_desktop.h"
#include "platform/win_values.h"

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
    const std::vector<platform::ArmedKeyTrigger> keys = {
        {'Q', vk::MENU}, {vk::F1 + 1, 0}, {vk::F1 + 2, vk::CONTROL}};
    EXPECT_EQ(armed.keys, keys);
    EXPECT_EQ(armed.mouse, (std::vector<ArmedMouseTrigger>{ArmedMouseTrigger::right_button,
                                                           ArmedMouseTrigger::wheel_down}));
    runner_->controller().set_macros({});
    EXPECT_EQ(runner_->desktop().armed_triggers(), platform::ArmedTriggers{});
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runner_->clear_events();
        EXPECT_EQ(play_and_settle(c.script), c.target);
        EXPECT_EQ(board_text(), c.board);
    }
}

} // namespace
} // namespace qs::input::test
