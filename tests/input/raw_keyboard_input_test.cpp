// Raw Input on its own: which device is the board, the lists of recent raw events the hook
// consults, and the registration modes, against the simulated desktop's Raw Input.

#include "input/raw_keyboard_input.h"

#include "platform/clock.h"
#include "platform/process_info.h"
#include "platform/sim/sim_desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace qs::input::test {
namespace {

namespace sim = platform::sim;

TEST(RawKeyboardDeviceName, TheBoardIsKnownByItsUsbIdOrABoardWordWhateverTheCase)
{
    struct Case {
        const char* name;
        bool board;
    };
    const std::vector<Case> cases = {
        {"\\\\?\\HID#VID_2341&PID_8036&MI_02#8&3c4d5e6f&0&0000#{884b96c3}", true},
        {"\\\\?\\hid#vid_2a03&pid_8037&mi_02#x", true},
        {"\\\\?\\HID#VID_1B4F&PID_9206&MI_02#x", true},
        {"\\\\?\\HID#VID_2E8A&PID_000A&MI_00#x", true},
        {"\\\\?\\HID#VID_2E8A&PID_0004&MI_00#x", false}, // not one of the board's products
        {"\\\\?\\HID#VID_1234&PID_5678#Raspberry_Pi_Pico", true},
        {"\\\\?\\HID#VID_1234&PID_5678#My_PRO_MICRO", true},
        {"\\\\?\\HID#VID_046D&PID_C31C&MI_00#7&1a2b3c4d&0&0000#{884b96c3}", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raw_keyboard_device_looks_arduino(c.name), c.board) << c.name;
    }
}

class RawKeyboardInputTest : public ::testing::Test {
protected:
    RawKeyboardInputTest()
        : installation_(desktop_),
          raw_(clock_, RawKeyboardInput::Options{{},
                                                 &desktop_,
                                                 [this] { return text_focus_.load(); },
                                                 [] { return false; },
                                                 [] { return false; }})
    {
        sim::WindowSpec own;
        own.pid = platform::current_process_id();
        own.title = "own";
        own_ = desktop_.add_window(own);
        target_ = desktop_.add_window(sim::WindowSpec{});
        desktop_.set_foreground(target_);
        desktop_.set_window_listener(own_, [this](const sim::ReceivedInput& in) {
            if (in.message == platform::wm::INPUT) {
                if (auto event = raw_.read_raw_keyboard_event(in.lparam)) {
                    events_.push_back(*event);
                }
            }
        });
    }

    platform::ManualClock clock_{500.0};
    sim::SimDesktop desktop_;
    sim::SimDesktopInstallation installation_;
    std::atomic<bool> text_focus_{false};
    RawKeyboardInput raw_;
    platform::NativeWindow own_ = nullptr;
    platform::NativeWindow target_ = nullptr;
    std::vector<RawKeyEvent> events_; // written on the desktop's input thread, read after idle
};

TEST_F(RawKeyboardInputTest, EventsAreClassifiedByTheirDeviceAndTheBoardProvesTheDiscrimination)
{
    EXPECT_FALSE(raw_.set_raw_keyboard_registration(raw_keyboard_monitor_flags, "early"))
        << "no window yet";
    ASSERT_TRUE(raw_.register_raw_keyboard_input(own_));
    EXPECT_EQ(raw_.raw_keyboard_flags(), raw_keyboard_monitor_flags);
    EXPECT_FALSE(raw_.raw_keyboard_discriminates());

    const auto pico = desktop_.add_device(sim::DeviceKind::keyboard, "\\\\?\\HID#pico_kbd#1");
    desktop_.key(desktop_.physical_keyboard(), 'A', true);
    desktop_.key(desktop_.physical_keyboard(), 'A', false);
    EXPECT_FALSE(raw_.raw_keyboard_discriminates()) << "only the keyboard has spoken";
    desktop_.key(desktop_.board_keyboard(), platform::vk::LWIN, true);
    desktop_.key(pico, 'B', true);
    desktop_.keybd_event('C', 0, 0, 0); // software input: no device
    ASSERT_TRUE(desktop_.wait_idle(5.0));
    ASSERT_EQ(events_.size(), 5U);
    EXPECT_EQ(events_[0].key, "a");
    EXPECT_TRUE(events_[0].pressed);
    EXPECT_TRUE(events_[0].physical);
    EXPECT_FALSE(events_[1].pressed);
    EXPECT_EQ(events_[2].key, "win");
    EXPECT_FALSE(events_[2].physical);
    EXPECT_FALSE(events_[3].physical) << "a keyboard named pico is the board";
    EXPECT_TRUE(events_[4].physical) << "software input counts as physical";
    EXPECT_EQ(events_[4].device, nullptr);
    EXPECT_TRUE(raw_.raw_keyboard_discriminates());

    // A board change forgets both the answers and the proof.
    raw_.clear_raw_keyboard_device_cache();
    EXPECT_FALSE(raw_.raw_keyboard_discriminates());
}

TEST_F(RawKeyboardInputTest, AHookMatchTakesTheNewestRecordOfTheEdgeAndOnlyOnce)
{
    const auto board = desktop_.board_keyboard();
    const auto keyboard = desktop_.physical_keyboard();
    raw_.remember_raw_keyboard_event("a", false, false, board, false);
    clock_.advance(0.01);
    raw_.remember_raw_keyboard_event("a", false, true, keyboard, false);
    raw_.remember_raw_keyboard_event("a", true, false, board, false);
    clock_.advance(0.005);
    auto first = raw_.match_raw_keyboard_event_for_hook("a", false, 0);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->physical);
    EXPECT_EQ(first->device, keyboard);
    EXPECT_NEAR(first->age, 0.005, 1e-9);
    auto second = raw_.match_raw_keyboard_event_for_hook("a", false, 0);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->physical);
    EXPECT_FALSE(raw_.match_raw_keyboard_event_for_hook("a", false, 0).has_value());

    // Records older than the hook's look-back are not offered.
    clock_.advance(0.05);
    EXPECT_FALSE(raw_.match_raw_keyboard_event_for_hook("a", true, 0).has_value());
}

TEST_F(RawKeyboardInputTest, AnEdgeTheHookGaveUpOnIsNotOfferedToItsNextEventOfThatEdge)
{
    EXPECT_FALSE(raw_.match_rp_raw_keyboard_audit("hook", "b", true, 0, 0.025, true).has_value());
    clock_.advance(0.03);
    raw_.remember_raw_keyboard_event("b", true, true, desktop_.physical_keyboard(), false);
    EXPECT_FALSE(raw_.match_rp_raw_keyboard_audit("hook", "b", true).has_value())
        << "the hook already passed this edge";
    // After the 0.08 s mark the next record is offered again.
    clock_.advance(0.1);
    raw_.remember_raw_keyboard_event("b", true, true, desktop_.physical_keyboard(), false);
    EXPECT_TRUE(raw_.match_rp_raw_keyboard_audit("hook", "b", true).has_value());
    EXPECT_FALSE(raw_.match_rp_raw_keyboard_audit("window", "b", true).has_value())
        << "unknown consumer";
}

TEST_F(RawKeyboardInputTest, TheTextModeUnblocksABlockingRegistrationAndRestoresIt)
{
    ASSERT_TRUE(raw_.register_raw_keyboard_input(own_));
    ASSERT_TRUE(raw_.set_raw_keyboard_registration(raw_keyboard_block_flags, "capture"));
    text_focus_ = true;
    EXPECT_TRUE(raw_.refresh_text_input_passthrough_mode("focus"));
    EXPECT_EQ(raw_.raw_keyboard_flags(), platform::ridev::INPUTSINK);
    EXPECT_TRUE(raw_.text_input_passthrough_active());
    text_focus_ = false;
    EXPECT_FALSE(raw_.refresh_text_input_passthrough_mode("focus"));
    EXPECT_EQ(raw_.raw_keyboard_flags(), raw_keyboard_block_flags) << "the found flags return";
    EXPECT_FALSE(raw_.text_input_passthrough_active());

    // The refresh of a board change goes back to monitoring.
    EXPECT_TRUE(raw_.refresh_raw_keyboard_registration(""));
    EXPECT_EQ(raw_.raw_keyboard_flags(), raw_keyboard_monitor_flags);
}

} // namespace
} // namespace qs::input::test
