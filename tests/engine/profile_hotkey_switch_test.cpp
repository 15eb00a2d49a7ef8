// The profile hotkey switch: the request and emission rate limits per profile index, the
// receiver, and the settling of the F key's trailing events after a switch.
#include "engine_fixture.h"

#include "engine/profile_hotkey_switch.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace qs::engine::test {
namespace {

class ProfileHotkeySwitchTest : public EngineFixture {
protected:
    const platform::Clock* engine_clock() override { return &clock_; }
    platform::ManualClock clock_{1000.0};
};

TEST_F(ProfileHotkeySwitchTest, RequestsAndEmissionsAreRateLimitedPerIndex)
{
    std::vector<int> received;
    controller_->set_profile_hotkey_callback([&](int index) { received.push_back(index); });
    struct Step {
        double advance;
        int index;
        bool reaches;
    };
    const std::vector<Step> steps = {
        {0.0, 2, true},   {0.05, 2, false}, // request within 0.12 s
        {0.0, 3, true},                     // another index has its own limits
        {0.10, 2, false},                   // request accepted (0.15 s), emission within 0.18 s
        {0.10, 2, false},                   // request within 0.12 s of the accepted one
        {0.05, 2, true}, // 0.15 s after the last request, 0.30 s after the last emission
    };
    std::vector<int> expected;
    for (const auto& step : steps) {
        clock_.advance(step.advance);
        controller_->request_profile_switch(step.index);
        if (step.reaches) {
            expected.push_back(step.index);
        }
        EXPECT_EQ(received, expected) << "at +" << step.advance << " index " << step.index;
    }
    const std::string trace = finish_trace();
    EXPECT_NE(trace.find("profile_switch_skip_rate_limit profile=3 dt=0.050"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("profile_emit_skip_rate_limit profile=3 dt=0.150"), std::string::npos);
}

TEST_F(ProfileHotkeySwitchTest, AReceiverThatThrowsIsLoggedAndTheNextRequestStillArrives)
{
    int calls = 0;
    controller_->set_profile_hotkey_callback([&](int) {
        if (++calls == 1) {
            throw std::runtime_error("boom");
        }
    });
    controller_->request_profile_switch(0);
    clock_.advance(1.0);
    controller_->request_profile_switch(0);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(wait_log("[경고] 프로필 단축키 처리 실패: boom", 2.0));
}

TEST_F(ProfileHotkeySwitchTest, SettlingKeepsSwallowingOnlyForAKeyThatIsStillDown)
{
    ProfileHotkeySwitch& hotkeys = controller_->profile_hotkeys();
    auto& win = controller_->win_key_state();
    win.add_profile_hotkey_down(4);
    win.win_passthrough_forwarded = true;
    controller_->settle_profile_hotkey_state(4);
    EXPECT_DOUBLE_EQ(hotkeys.swallow_keyup_until(4).value_or(0), 1000.0 + 1.2);
    EXPECT_FALSE(win.win_passthrough_forwarded.load());

    // A later settle only moves the deadline later.
    clock_.advance(0.5);
    controller_->settle_profile_hotkey_state(4);
    EXPECT_DOUBLE_EQ(hotkeys.swallow_keyup_until(4).value_or(0), 1000.5 + 1.2);

    // The key came up: where nothing else asks for it, nothing more is swallowed.
    win.remove_profile_hotkey_down(4);
    hotkeys.settle_profile_hotkey_state(4, /*key_physically_held=*/false);
    EXPECT_FALSE(hotkeys.swallow_keyup_until(4).has_value());

    // The classic pipeline keeps the window after every switch: a trailing release of the F
    // key from another layer must not reach passthrough.
    controller_->settle_profile_hotkey_state(4);
    EXPECT_DOUBLE_EQ(hotkeys.swallow_keyup_until(4).value_or(0), 1000.5 + 1.2);
}

TEST_F(ProfileHotkeySwitchTest, AnAcceptedRequestLetsGoOfWinOnTheBoardBeforeTheSwitch)
{
    // The hold forwarded Win to the board (an ordinary combination came first); the switch
    // releases it there, and a request the rate limit drops does not.
    std::vector<std::string> released;
    auto& state = controller_->keyboard_passthrough_state();
    state.with_lock([](input::KeyboardPassthroughState::Sets& s) {
        s.keyboard_passthrough_down.insert("win");
    });
    controller_->win_key_state().win_passthrough_forwarded = true;
    controller_->set_profile_hotkey_callback([&](int) {
        released.push_back(state.with_lock([](const input::KeyboardPassthroughState::Sets& s) {
            return s.keyboard_passthrough_down.count("win") != 0 ? std::string("held")
                                                                 : std::string("released");
        }));
    });
    controller_->request_profile_switch(1);
    EXPECT_EQ(released, std::vector<std::string>{"released"});
    EXPECT_FALSE(controller_->win_key_state().win_passthrough_forwarded.load());
}

} // namespace
} // namespace qs::engine::test
