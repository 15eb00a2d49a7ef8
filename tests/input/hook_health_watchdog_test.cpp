// The hook watchdog's timing on a stepped clock: a raw input the hook did not see within half a
// second means the hook is gone; a hook that answers in either order never alarms.

#include "input/hook_health_watchdog.h"

#include "platform/clock.h"
#include "platform/win_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qs::input::test {
namespace {

namespace pf = qs::platform;
using Kind = HookHealthWatchdog::HookKind;

// Builds a keystroke record in which only the BREAK flag tells a release from a press, so a press
// has no flags at all.
pf::RawKeyboardRecord raw_key(std::uint16_t vk, bool down)
{
    pf::RawKeyboardRecord r;
    r.vkey = vk;
    r.flags = down ? 0 : pf::ri_key_bits::BREAK;
    return r;
}

// The data value is the signed wheel movement and matters only together with the WHEEL flag. Flags
// of 0 describe a plain move.
pf::RawMouseRecord raw_mouse(std::uint16_t button_flags, std::int16_t data = 0)
{
    pf::RawMouseRecord r;
    r.button_flags = button_flags;
    r.button_data = data;
    return r;
}

// One timeline: words played in order on a stepped clock, each "t:MS" advancing it.
//   rk  raw keystroke    rm  raw mouse click    rmove  raw mouse move    hk / hm  hook event
//   ck  check (keyboard and mouse hooks expected); the expected verdict follows as the letters
//       of the kinds reported, "-" for none
struct Timeline {
    const char* name;
    std::vector<std::string> steps;
    std::string verdicts; // the verdict of each check, space-separated
};

// Feeds the steps to the caller's watchdog and returns the verdicts as one string, so a whole
// timeline is compared at once. Time passes only at "t:" steps; all other steps between two of
// them happen at the same instant.
std::string play(const Timeline& t, HookHealthWatchdog& dog, pf::ManualClock& clock)
{
    std::string verdicts;
    for (const std::string& step : t.steps) {
        if (step.rfind("t:", 0) == 0) {
            // The clock counts seconds, so "t:450" advances it by 0.45.
            clock.advance(std::stod(step.substr(2)) / 1000.0);
        } else if (step == "rk") {
            dog.note_raw_keyboard(raw_key('A', true));
        } else if (step == "rfake") {
            // Key code 0xFF stands for no real key, so the watchdog must not start waiting for a
            // hook event because of it.
            dog.note_raw_keyboard(raw_key(0xFF, true));
        } else if (step == "rm") {
            dog.note_raw_mouse(raw_mouse(pf::ri_mouse_bits::RIGHT_BUTTON_DOWN));
        } else if (step == "rmove") {
            dog.note_raw_mouse(raw_mouse(0));
        } else if (step == "hk") {
            dog.note_hook_event(Kind::keyboard);
        } else if (step == "hm") {
            dog.note_hook_event(Kind::mouse);
        } else if (step == "ck" || step == "ck-nomouse") {
            // The second argument says whether the mouse hook is meant to be running; "ck-nomouse"
            // passes false.
            const auto v = dog.check(true, step == "ck");
            // The keyboard letter comes first, so a check that reports both kinds reads "km".
            std::string word = std::string(v.keyboard ? "k" : "") + (v.mouse ? "m" : "");
            verdicts += (verdicts.empty() ? "" : " ") + (word.empty() ? "-" : word);
        } else {
            // A mistyped step fails the test instead of being skipped, which could leave a "-"
            // verdict looking right.
            ADD_FAILURE() << "bad step " << step;
        }
    }
    return verdicts;
}

TEST(HookHealthWatchdog, ReportsAHookThatMissedRawInputForHalfASecond)
{
    // The cases pin the limits from both sides. A hook event 20 ms before the raw input answers
    // it, one 100 ms before does not. Silence of 450 ms is too short, 500 ms is enough. With
    // inputs at 0 and 300 ms and a check at 550 ms, only the first is old enough, so the "k" shows
    // that the wait runs from the oldest.
    const Timeline cases[] = {
        {"hook answers after raw", {"rk", "t:3", "hk", "t:600", "ck"}, "-"},
        {"hook answers before raw (Wine's order)", {"hk", "t:20", "rk", "t:600", "ck"}, "-"},
        {"hook silent: not yet at 450 ms, reported by 510 ms",
         {"rk", "t:450", "ck", "t:60", "ck"},
         "- k"},
        {"an old hook event does not answer a later raw input",
         {"hk", "t:100", "rk", "t:500", "ck"},
         "k"},
        {"reported once, then counted afresh", {"rk", "t:600", "ck", "t:300", "ck"}, "k -"},
        {"the oldest unseen input counts", {"rk", "t:300", "rk", "t:250", "ck"}, "k"},
        {"mouse clicks watch the mouse hook", {"rm", "t:600", "ck"}, "m"},
        {"the keyboard hook does not answer for the mouse",
         {"rm", "t:5", "hk", "t:600", "ck"},
         "m"},
        {"moves and fake keys prove nothing", {"rmove", "rfake", "t:900", "ck"}, "-"},
        {"a hook not meant to run is never reported", {"rm", "t:900", "ck-nomouse"}, "-"},
        {"both at once", {"rk", "rm", "t:700", "ck"}, "km"},
    };
    for (const Timeline& t : cases) {
        SCOPED_TRACE(t.name);
        pf::ManualClock clock;
        // A new clock and watchdog for each case keep unanswered inputs from leaking into the next
        // timeline.
        HookHealthWatchdog dog(clock);
        EXPECT_EQ(play(t, dog, clock), t.verdicts);
    }
}

TEST(HookHealthWatchdog, SaysWhatWasMissedAndWhetherItIsTheFirstRecovery)
{
    pf::ManualClock clock;
    HookHealthWatchdog dog(clock);
    // A release counts as evidence just like a press; 'A' is 0x41, hence "key 0x41 up" below.
    dog.note_raw_keyboard(raw_key('A', false));
    clock.advance(0.6);
    auto v = dog.check(true, true);
    ASSERT_TRUE(v.keyboard);
    EXPECT_EQ(v.keyboard->input, "key 0x41 up");
    EXPECT_NEAR(v.keyboard->age, 0.6, 1e-9);
    EXPECT_TRUE(v.keyboard->first);

    dog.note_raw_mouse(raw_mouse(pf::ri_mouse_bits::WHEEL, -120));
    dog.note_raw_keyboard(raw_key('B', true));
    clock.advance(0.7);
    v = dog.check(true, true);
    // Must be fatal, because the lines below dereference both reports.
    ASSERT_TRUE(v.keyboard && v.mouse);
    EXPECT_FALSE(v.keyboard->first) << "the user is told once per hook kind";
    // The first-time mark is kept per hook kind: the keyboard's earlier report does not use up the
    // mouse's.
    EXPECT_TRUE(v.mouse->first);
    EXPECT_EQ(v.mouse->input, "wheel down");
    // The keyboard hook was reported at 0.6 s and again at 1.3 s, the mouse hook only the second
    // time.
    EXPECT_EQ(dog.recoveries(Kind::keyboard), 2);
    EXPECT_EQ(dog.recoveries(Kind::mouse), 1);
}

TEST(HookHealthWatchdog, SwitchedOffItReportsNothing)
{
    pf::ManualClock clock;
    HookHealthWatchdog dog(clock);
    // One input is waiting when the watchdog is switched off and another arrives afterwards.
    // Neither may be reported, although 2 s is far past the limit.
    dog.note_raw_keyboard(raw_key('A', true));
    dog.set_enabled(false);
    dog.note_raw_keyboard(raw_key('A', true));
    clock.advance(2.0);
    const auto v = dog.check(true, true);
    EXPECT_FALSE(v.keyboard);
    EXPECT_FALSE(v.mouse);
}

TEST(HookHealthWatchdog, MouseEdgesAreNamed)
{
    namespace b = pf::ri_mouse_bits;
    // One record can carry several edges at once; they are joined with a comma in a single text.
    EXPECT_EQ(raw_mouse_edges_text(raw_mouse(b::LEFT_BUTTON_DOWN | b::WHEEL, 120)),
              "mouse left down, wheel up");
    EXPECT_EQ(raw_mouse_edges_text(raw_mouse(b::BUTTON_5_UP)), "mouse x2 up");
    // A wheel flag without movement has no direction, so it yields no text, just like a plain
    // move.
    EXPECT_EQ(raw_mouse_edges_text(raw_mouse(b::WHEEL, 0)), "");
    EXPECT_EQ(raw_mouse_edges_text(raw_mouse(0)), "");
}

} // namespace
} // namespace qs::input::test
