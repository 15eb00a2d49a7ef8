// Timelines of user input, the way scenario tests drive the simulated desktop.

#include "hook_thread.h"

#include "harness/sim_board_link.h"
#include "harness/sim_timeline.h"
#include "platform/sim/sim_desktop.h"

#include <gtest/gtest.h>

#include <vector>

namespace qs::simlink {
namespace {

namespace pf = qs::platform;
namespace sim = qs::platform::sim;

class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        desk.set_foreground(target);
        desk.set_hook_timeout(5.0);
        desk.set_cursor_pos({200, 200});
    }
    sim::SimDesktop desk;
    pf::NativeWindow target = desk.add_window({});
};

TEST_F(TimelineTest, PlaysEachDeviceInOrderAndHandsPausesToTheWaiter)
{
    // The hook takes the physical "a" away, as a trigger would be.
    pf::testing::HookThread hook(
        desk, [&](int code, std::uintptr_t wparam, const pf::KeyboardHookRecord& r) {
            return r.vk_code == 'A' && (r.flags & pf::llkhf_bits::INJECTED) == 0
                       ? std::intptr_t{1}
                       : desk.call_next_hook(nullptr, code, wparam, r);
        });
    std::vector<double> pauses;
    const std::string error =
        play_timeline(desk,
                      "phys d:ctrl t:20 d:a t:40 u:a u:ctrl  board d:page_up u:page_up md:left "
                      "mu:left w:-1 m:+3,-4",
                      [&](double ms) { pauses.push_back(ms); });
    EXPECT_EQ(error, "");
    EXPECT_EQ(pauses, (std::vector<double>{20, 40}));
    EXPECT_EQ(describe_received(desk.received(target)),
              "dn:ctrl up:ctrl dn:page up up:page up mdn:left mup:left wheel:-120");
    const auto got = desk.received(target);
    EXPECT_EQ(got.front().device, desk.physical_keyboard());
    EXPECT_EQ(got.back().device, desk.board_mouse());
    pf::ScreenPoint cursor;
    ASSERT_TRUE(desk.cursor_pos(cursor));
    EXPECT_EQ(cursor, (pf::ScreenPoint{203, 196}));
}

TEST_F(TimelineTest, StopsAtTheFirstBadWordAndSaysWhich)
{
    struct Case {
        const char* timeline;
        const char* error_names;
    };
    const Case cases[] = {
        {"d:a x", "\"x\""},         {"d:nokey", "\"d:nokey\""}, {"w:0", "\"w:0\""},
        {"m:1", "\"m:1\""},         {"m:1,y", "\"m:1,y\""},     {"t:-5", "\"t:-5\""},
        {"md:side", "\"md:side\""}, {"q:1", "\"q:1\""},         {"t:", "\"t:\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeline);
        const std::string error = play_timeline(desk, c.timeline, [](double) {});
        EXPECT_NE(error.find(c.error_names), std::string::npos) << error;
    }
    // Words before the bad one were played.
    EXPECT_EQ(describe_received(desk.received(target)), "dn:a");
    EXPECT_EQ(play_timeline(desk, "u:a"), "");
}

} // namespace
} // namespace qs::simlink
