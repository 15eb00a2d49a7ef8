// The low-level hook chain of the simulated desktop: what a hook's answer does to an event, on
// which thread the procedure runs, what an overrun does, and what software input looks like.

#include "hook_thread.h"

#include "platform/sim/sim_desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace qs::platform::sim {
namespace {

using testing::HookThread;

// Windows gives letter keys the code of their capital letter.
constexpr int VK_A = 'A';
constexpr int VK_B = 'B';

// Tells whether a key is held by the top bit of the 16-bit key state. The cast to unsigned short
// keeps a negative state from spreading its sign bit; the lower bits are ignored, so a state of 1
// reads as up.
bool down(const SimDesktop& desk, int vk)
{
    return (static_cast<unsigned short>(desk.async_keys().get_async_key_state(vk)) & 0x8000U) != 0;
}

// Reduces the inputs to their message numbers in order of arrival, so that a test can compare a
// whole sequence at once and an extra or missing message shows up.
std::vector<std::uint32_t> messages_of(const std::vector<ReceivedInput>& inputs)
{
    std::vector<std::uint32_t> out;
    for (const auto& input : inputs) {
        out.push_back(input.message);
    }
    return out;
}

// Every hook event seen by a procedure, for tests that look at the records.
struct SeenKey {
    std::uintptr_t wparam;
    KeyboardHookRecord record;
    // The thread the procedure ran on, not the one that sent the event.
    std::thread::id thread;
};

// Shared between the hook thread, which adds, and the test thread, which reads. Reading hands out
// a copy made under the lock, so the test can index it while further events come in.
class Recorder {
public:
    void add(std::uintptr_t wparam, const KeyboardHookRecord& r)
    {
        std::lock_guard lk(mutex_);
        // The thread id is taken here because add is called from inside the hook procedure and so
        // runs on the procedure's thread.
        keys_.push_back({wparam, r, std::this_thread::get_id()});
    }
    std::vector<SeenKey> keys() const
    {
        std::lock_guard lk(mutex_);
        return keys_;
    }

private:
    // Mutable so that the const reader can lock it.
    mutable std::mutex mutex_;
    std::vector<SeenKey> keys_;
};

// Tests create their hook threads as locals, which are destroyed before these members. A hook
// thread can therefore still unhook from a living desktop when its test ends.
class SimHooksTest : public ::testing::Test {
protected:
    SimDesktop desk;
    NativeWindow target = desk.add_window({});
    void SetUp() override
    {
        desk.set_foreground(target);
        // A busy machine must not turn a slow thread switch into an overrun.
        desk.set_hook_timeout(5.0);
    }
};

// Checks both effects of a swallowed key: no message for the window and no change to the key
// state. B serves as the control that passes through the same hook.
TEST_F(SimHooksTest, SwallowedKeysNeverReachTheWindowNorTheKeyState)
{
    // The hook takes A away and lets B through; while both are held, only B reads as down.
    HookThread hook(desk, [&](int code, std::uintptr_t wparam, const KeyboardHookRecord& r) {
        if (r.vk_code == VK_A) {
            // A nonzero answer takes the event away. The procedure returns it without calling the
            // next hook.
            return std::intptr_t{1};
        }
        return desk.call_next_hook(nullptr, code, wparam, r);
    });

    const InputResult a_down = desk.key(desk.physical_keyboard(), VK_A, true);
    const InputResult b_down = desk.key(desk.physical_keyboard(), VK_B, true);
    // These are two separate answers: handled says the event was dealt with before the call
    // returned, swallowed says that a hook took it.
    EXPECT_TRUE(a_down.handled);
    EXPECT_TRUE(a_down.swallowed);
    EXPECT_FALSE(b_down.swallowed);
    EXPECT_FALSE(down(desk, VK_A));
    EXPECT_TRUE(down(desk, VK_B));

    // The procedure looks at the key code alone, so the release of A is swallowed like its press.
    // The window is left with the two messages of B.
    desk.key(desk.physical_keyboard(), VK_A, false);
    desk.key(desk.physical_keyboard(), VK_B, false);
    EXPECT_FALSE(down(desk, VK_B));

    const auto got = desk.received(target);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, wm::KEYDOWN);
    EXPECT_EQ(got[0].vk, VK_B);
    EXPECT_EQ(got[0].device, desk.physical_keyboard());
    EXPECT_EQ(got[1].message, wm::KEYUP);
    EXPECT_EQ(got[1].vk, VK_B);
}

TEST_F(SimHooksTest, SwallowedClicksAndWheelNeverReachTheWindowUnderThePointer)
{
    // The null first procedure makes HookThread install a mouse hook only.
    HookThread hook(desk, nullptr, [&](int code, std::uintptr_t wparam, const MouseHookRecord& r) {
        // The wheel is judged by its sign: -120 is swallowed below and 240 passes. Both halves of
        // the right click are taken, so the window never sees a lone release.
        if (wparam == wm::RBUTTONDOWN || wparam == wm::RBUTTONUP ||
            (wparam == wm::MOUSEWHEEL && wheel_delta_of(r.mouse_data) < 0)) {
            return std::intptr_t{1};
        }
        return desk.call_next_hook(nullptr, code, wparam, r);
    });
    ScreenRect area = desk.client_screen_rect(target);
    // Mouse input goes to the window under the pointer, so the pointer must be inside the target
    // first.
    desk.set_cursor_pos({area.left + 10, area.top + 10});

    const auto mouse = desk.physical_mouse();
    EXPECT_TRUE(desk.mouse_button(mouse, MouseButton::right, true).swallowed);
    // Mouse buttons have key states as well: 0x02 is the right button and 0x01 the left.
    EXPECT_FALSE(down(desk, 0x02));
    desk.mouse_button(mouse, MouseButton::right, false);
    desk.mouse_button(mouse, MouseButton::left, true);
    EXPECT_TRUE(down(desk, 0x01));
    desk.mouse_button(mouse, MouseButton::left, false);
    desk.mouse_wheel(mouse, -120);
    desk.mouse_wheel(mouse, 240);

    const auto got = desk.received(target);
    EXPECT_EQ(messages_of(got),
              (std::vector<std::uint32_t>{wm::LBUTTONDOWN, wm::LBUTTONUP, wm::MOUSEWHEEL}));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].wheel_delta, 240);
}

TEST_F(SimHooksTest, ProceduresRunOnTheInstallingThreadWhileTheEventWaits)
{
    Recorder seen;
    // Written on the hook thread and read on the test thread, hence atomic.
    std::atomic<std::thread::id> mouse_thread{};
    HookThread hook(
        desk,
        [&](int code, std::uintptr_t wparam, const KeyboardHookRecord& r) {
            seen.add(wparam, r);
            return desk.call_next_hook(nullptr, code, wparam, r);
        },
        [&](int code, std::uintptr_t wparam, const MouseHookRecord& r) {
            mouse_thread = std::this_thread::get_id();
            return desk.call_next_hook(nullptr, code, wparam, r);
        });

    // The synchronous press returns only after the procedure answered.
    desk.key(desk.physical_keyboard(), VK_A, true);
    // Checked with no wait in between: if the press returned before the procedure had answered,
    // this count could still be 0.
    ASSERT_EQ(seen.keys().size(), 1u);
    desk.mouse_move(desk.physical_mouse(), 1, 1);

    EXPECT_EQ(seen.keys()[0].thread, hook.std_id());
    // Rules out that the desktop simply called the procedure on the thread that pressed the key.
    EXPECT_NE(seen.keys()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(mouse_thread.load(), hook.std_id());
}

// Walks a hook through its two permitted overruns. The procedure blocks in its first call until
// the test releases it, so both overruns are certain and do not depend on the machine's speed.
TEST_F(SimHooksTest, LateAnswersLetTheEventThroughAndRepeatedOverrunsDropTheHook)
{
    // Replaces the fixture's 5 seconds, since here the overrun is the point and each one costs the
    // test the full time-out.
    desk.set_hook_timeout(0.1);
    desk.set_hook_overrun_limit(2);

    // The procedure would swallow everything, but the first call blocks until the test lets it
    // go, far past the time-out.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    HookThread hook(desk, [&](int, std::uintptr_t, const KeyboardHookRecord&) {
        // fetch_add returns the count before the addition, so the first call sees 0 and blocks,
        // and any later call would answer at once.
        if (calls.fetch_add(1) == 0) {
            released.wait();
        }
        return std::intptr_t{1};
    });
    // Kept in a local so that the same handle can be asked about before and after the removal.
    const HookHandle handle = hook.keyboard_hook();
    ASSERT_TRUE(desk.hook_installed(handle));

    const InputResult first = desk.key(desk.physical_keyboard(), VK_A, true);
    EXPECT_TRUE(first.handled);
    // The answer of 1 has not come when the time runs out, and an event without an answer counts
    // as passed.
    EXPECT_FALSE(first.swallowed);
    EXPECT_TRUE(down(desk, VK_A));
    EXPECT_TRUE(desk.hook_installed(handle)) << "one overrun must not remove the hook";

    // The thread is still stuck in the first call: the second one overruns too and the hook goes.
    EXPECT_FALSE(desk.key(desk.physical_keyboard(), VK_A, false).swallowed);
    EXPECT_FALSE(desk.hook_installed(handle));
    EXPECT_EQ(desk.hook_overruns(), 2);

    // The blocked call can now return, and its late answer changes nothing for A. This must come
    // before stop(), which joins the hook thread and would otherwise wait for ever.
    release.set_value();
    // B passes without delay or overrun because no hook is left to ask.
    EXPECT_FALSE(desk.key(desk.physical_keyboard(), VK_B, true).swallowed);
    desk.key(desk.physical_keyboard(), VK_B, false);
    hook.stop();

    // The call that never started is never made, the removed hook sees nothing more, its owner
    // learns of the removal only when unhooking fails.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(hook.unhooked_keyboard());
    // All four events arrive, although the procedure would have swallowed every one of them.
    EXPECT_EQ(messages_of(desk.received(target)),
              (std::vector<std::uint32_t>{wm::KEYDOWN, wm::KEYUP, wm::KEYDOWN, wm::KEYUP}));
}

TEST_F(SimHooksTest, HooksEndWithTheirThreadAndAThrowingProcedurePassesTheEventOn)
{
    // The return type has to be spelled out: a body that only throws would be deduced as void and
    // would not fit the procedure's type.
    HookThread thrower(desk, [](int, std::uintptr_t, const KeyboardHookRecord&) -> std::intptr_t {
        throw std::runtime_error("procedure failed");
    });
    EXPECT_FALSE(desk.key(desk.physical_keyboard(), VK_A, true).swallowed);
    EXPECT_TRUE(down(desk, VK_A));

    // A thread that ends without unhooking loses its hook, as on Windows.
    HookHandle left_behind = nullptr;
    // This thread installs straight on the desktop rather than through HookThread, which would
    // unhook at its end. Joining at once makes left_behind readable below without a lock.
    std::thread([&] {
        auto swallow = [](int, std::uintptr_t, const KeyboardHookRecord&) {
            return std::intptr_t{1};
        };
        const HookHandle first = desk.set_keyboard_hook(swallow);
        left_behind = desk.set_keyboard_hook(swallow);
        // A second install on one thread replaces the first.
        EXPECT_FALSE(desk.hook_installed(first));
        EXPECT_TRUE(desk.hook_installed(left_behind));
        // The two are the throwing hook, still installed after its exception, and the second of
        // this thread's hooks.
        EXPECT_EQ(desk.installed_hook_count(), 2);
    }).join();
    ASSERT_NE(left_behind, nullptr);
    EXPECT_FALSE(desk.hook_installed(left_behind));
    // If the left-behind hook were still in the chain, its answer of 1 would swallow this release.
    EXPECT_FALSE(desk.key(desk.physical_keyboard(), VK_A, false).swallowed);
    thrower.stop();
    // The throwing hook is removed by its own thread in the regular way, which leaves none.
    EXPECT_EQ(desk.installed_hook_count(), 0);
}

// Sends hardware and software events through the same hooks and tells them apart by the records
// alone. The extra values differ from call to call, so a mixed-up record would show.
TEST_F(SimHooksTest, SoftwareInputCarriesTheInjectedFlagAndExtraInfo)
{
    Recorder seen;
    std::mutex mouse_mutex;
    std::vector<MouseHookRecord> clicks;
    HookThread hook(
        desk,
        [&](int code, std::uintptr_t wparam, const KeyboardHookRecord& r) {
            seen.add(wparam, r);
            return desk.call_next_hook(nullptr, code, wparam, r);
        },
        [&](int code, std::uintptr_t wparam, const MouseHookRecord& r) {
            // Only presses of the left button are kept, so the list has one entry from software
            // and one from the hardware mouse, in that order.
            if (wparam == wm::LBUTTONDOWN) {
                std::lock_guard lk(mouse_mutex);
                clicks.push_back(r);
            }
            return desk.call_next_hook(nullptr, code, wparam, r);
        });

    desk.key(desk.physical_keyboard(), VK_A, true);
    desk.keybd_event(VK_A, 0, keybd_flag::KEYUP, 0x5155);
    desk.keybd_event(vk::SHIFT, 0, 0, 7);
    desk.keybd_event(0x25 /*left arrow*/, 0, keybd_flag::EXTENDEDKEY, 0);
    desk.mouse_event(mouse_flag::LEFTDOWN, 0, 0, 0, 0x77);
    desk.mouse_button(desk.physical_mouse(), MouseButton::left, true);
    // The records are read once the desktop is idle, so that the software events have surely gone
    // through the hooks.
    ASSERT_TRUE(desk.wait_idle(10.0));

    const auto keys = seen.keys();
    ASSERT_EQ(keys.size(), 4u);
    // Only the injected bit is tested here, whereas the software records below must match their
    // flags exactly, with no further bit set.
    EXPECT_EQ(keys[0].record.flags & llkhf_bits::INJECTED, 0u);
    EXPECT_EQ(keys[1].wparam, wm::KEYUP);
    EXPECT_EQ(keys[1].record.flags, llkhf_bits::INJECTED | llkhf_bits::UP);
    EXPECT_EQ(keys[1].record.extra_info, 0x5155u);
    // The hooks never see the unsided modifier code.
    EXPECT_EQ(keys[2].record.vk_code, static_cast<std::uint32_t>(vk::LSHIFT));
    EXPECT_EQ(keys[2].record.extra_info, 7u);
    EXPECT_EQ(keys[3].record.flags, llkhf_bits::INJECTED | llkhf_bits::EXTENDED);
    // The press was recorded as the left shift key, yet the state of the unsided code follows it.
    EXPECT_TRUE(down(desk, vk::SHIFT));

    std::lock_guard lk(mouse_mutex);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].flags, llmhf_bits::INJECTED);
    EXPECT_EQ(clicks[0].extra_info, 0x77u);
    EXPECT_EQ(clicks[1].flags, 0u);

    // What the window got says where it came from.
    const auto got = desk.received(target);
    ASSERT_GE(got.size(), 2u);
    // Entry 0 is the hardware press of A and entry 1 its release by software, which belongs to no
    // device.
    EXPECT_FALSE(got[0].injected);
    EXPECT_TRUE(got[1].injected);
    EXPECT_EQ(got[1].device, nullptr);
}

// Shows that raw input is taken before the hooks decide. The hook swallows A and lets B pass,
// while the registered window in the background gets all three key events.
TEST_F(SimHooksTest, RawInputSeesSwallowedKeysWithTheirDeviceAndItsFlagsTakeEffect)
{
    // The program's own window: registered for keyboard Raw Input.
    WindowSpec own_spec;
    own_spec.pid = 4242;
    own_spec.client_origin = {1000, 100};
    const NativeWindow own = desk.add_window(own_spec);
    HookThread hook(desk, [](int, std::uintptr_t, const KeyboardHookRecord& r) {
        // Answering 0 without calling the next hook also lets the event pass.
        return std::intptr_t{r.vk_code == VK_A ? 1 : 0};
    });

    const RawInputDevice sink{HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_KEYBOARD,
                              ridev::INPUTSINK | ridev::NOHOTKEYS, own};
    ASSERT_TRUE(desk.register_raw_input_devices({&sink, 1}));
    desk.key(desk.physical_keyboard(), VK_A, true);
    desk.key(desk.board_keyboard(), VK_B, true);
    desk.keybd_event(VK_B, 0, keybd_flag::KEYUP, 0);
    ASSERT_TRUE(desk.wait_idle(10.0));

    const auto raw = desk.received(own);
    // The press of A from the keyboard, the press of B from the board and the release of B by
    // software.
    ASSERT_EQ(raw.size(), 3u);
    std::vector<RawKeyboardRecord> records;
    for (const auto& message : raw) {
        EXPECT_EQ(message.message, wm::INPUT);
        // Raw Input sets wparam to 1 for input received in the background and to 0 for input
        // received in the foreground, as checked further down.
        EXPECT_EQ(message.wparam, 1u) << "received through the sink while another window leads";
        RawKeyboardRecord record;
        // The message carries only a handle in lparam; the key data has to be fetched with it.
        ASSERT_TRUE(desk.get_raw_keyboard_data(message.lparam, record));
        records.push_back(record);
    }
    EXPECT_EQ(records[0].vkey, VK_A); // swallowed by the hook, still seen here
    EXPECT_EQ(desk.raw_input_device_name(records[0].device),
              desk.raw_input_device_name(desk.physical_keyboard()));
    EXPECT_NE(desk.raw_input_device_name(records[1].device).find("VID_2341&PID_8036"),
              std::string::npos);
    EXPECT_EQ(records[2].device, nullptr) << "software input has no device";
    EXPECT_EQ(records[2].flags & ri_key_bits::BREAK, ri_key_bits::BREAK);
    RawKeyboardRecord unknown;
    // A handle that came with no message is refused.
    EXPECT_FALSE(desk.get_raw_keyboard_data(0x1, unknown));

    // With the own window in front, NOLEGACY keeps key messages from it; with it in the
    // background the registration changes nothing for the window in front.
    const RawInputDevice block{HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_KEYBOARD,
                               ridev::INPUTSINK | ridev::NOLEGACY, own};
    // Registering the same usage again replaces the earlier entry rather than adding to it: the
    // next key brings one message, not two.
    ASSERT_TRUE(desk.register_raw_input_devices({&block, 1}));
    desk.set_foreground(own);
    // The three earlier messages would otherwise be counted again.
    desk.clear_received(own);
    desk.key(desk.physical_keyboard(), VK_B, false);
    // A single raw message and no WM_KEYUP: that is what NOLEGACY withholds from the window in
    // front.
    ASSERT_EQ(desk.received(own).size(), 1u);
    EXPECT_EQ(desk.received(own)[0].message, wm::INPUT);
    EXPECT_EQ(desk.received(own)[0].wparam, 0u);
    desk.set_foreground(target);
    desk.clear_received(target);
    desk.key(desk.physical_keyboard(), VK_B, true);
    EXPECT_EQ(messages_of(desk.received(target)), (std::vector<std::uint32_t>{wm::KEYDOWN}));

    // Bad registrations change nothing.
    const RawInputDevice no_target_sink{HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_KEYBOARD,
                                        ridev::INPUTSINK, nullptr};
    // Background input needs a window to go to, so INPUTSINK without a target is refused, as is an
    // empty list below.
    EXPECT_FALSE(desk.register_raw_input_devices({&no_target_sink, 1}));
    EXPECT_FALSE(desk.register_raw_input_devices({}));
}

// Five events go in and three come out: the move is not reported, and the key has no registration
// for its kind of device.
TEST_F(SimHooksTest, MouseRawInputReportsClicksAndWheelButNotMoves)
{
    WindowSpec own_spec;
    own_spec.client_origin = {1000, 100};
    const NativeWindow own = desk.add_window(own_spec);
    // Swallows the right press alone, to show that raw input reports it anyway.
    HookThread hook(desk, nullptr, [](int, std::uintptr_t wparam, const MouseHookRecord&) {
        return std::intptr_t{wparam == wm::RBUTTONDOWN ? 1 : 0};
    });
    const RawInputDevice sink{HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, ridev::INPUTSINK,
                              own};
    ASSERT_TRUE(desk.register_raw_input_devices({&sink, 1}));
    const auto mouse = desk.physical_mouse();
    desk.mouse_move(mouse, 5, 5);
    desk.mouse_button(mouse, MouseButton::right, true);
    desk.mouse_wheel(mouse, -120);
    // A release without a press before it; the event is reported as it stands, with the board's
    // mouse as its device.
    desk.mouse_button(desk.board_mouse(), MouseButton::x2, false);
    desk.key(desk.physical_keyboard(), VK_A, true); // no keyboard registration

    std::vector<RawMouseRecord> records;
    for (const auto& message : desk.received(own)) {
        EXPECT_EQ(message.message, wm::INPUT);
        RawMouseRecord record;
        ASSERT_TRUE(desk.get_raw_mouse_data(message.lparam, record));
        RawKeyboardRecord not_a_key;
        // The handle of a mouse message gives no keyboard record, so the two kinds cannot be
        // confused.
        EXPECT_FALSE(desk.get_raw_keyboard_data(message.lparam, not_a_key));
        records.push_back(record);
    }
    ASSERT_EQ(records.size(), 3u) << "clicks and the wheel, not the move";
    EXPECT_EQ(records[0].button_flags, ri_mouse_bits::RIGHT_BUTTON_DOWN)
        << "a click the hook swallowed is still reported";
    EXPECT_EQ(records[0].device, mouse);
    EXPECT_EQ(records[1].button_flags, ri_mouse_bits::WHEEL);
    // The wheel amount is signed: one notch towards the user is -120.
    EXPECT_EQ(records[1].button_data, -120);
    // The second extra button, x2, is button 5 in Raw Input's counting.
    EXPECT_EQ(records[2].button_flags, ri_mouse_bits::BUTTON_5_UP);
    EXPECT_EQ(records[2].device, desk.board_mouse());

    // A removal names the device kind and must have no target window.
    const RawInputDevice remove{HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_MOUSE, ridev::REMOVE,
                                nullptr};
    ASSERT_TRUE(desk.register_raw_input_devices({&remove, 1}));
    desk.clear_received(own);
    desk.mouse_button(mouse, MouseButton::right, false);
    // The same kind of event that was reported before the removal now leaves no trace.
    EXPECT_TRUE(desk.received(own).empty());
}

// Compares two ways for a hook to miss keys. An unseen key also bypasses Raw Input, whereas after
// a silent removal Raw Input goes on reporting, so the two can be told apart.
TEST_F(SimHooksTest, HooksRemovedSilentlyAndKeysNoHookSees)
{
    WindowSpec own_spec;
    own_spec.client_origin = {1000, 100};
    const NativeWindow own = desk.add_window(own_spec);
    const RawInputDevice sink{HID_USAGE_PAGE_GENERIC, HID_USAGE_GENERIC_KEYBOARD, ridev::INPUTSINK,
                              own};
    ASSERT_TRUE(desk.register_raw_input_devices({&sink, 1}));
    Recorder seen;
    HookThread hook(desk, [&](int, std::uintptr_t wparam, const KeyboardHookRecord& r) {
        seen.add(wparam, r);
        return std::intptr_t{1};
    });
    EXPECT_TRUE(desk.key(desk.physical_keyboard(), VK_A, true).swallowed);
    // A key-up the system carries out while no hook and no Raw Input sees it.
    EXPECT_FALSE(desk.key_unseen(desk.physical_keyboard(), VK_A, false).swallowed);
    EXPECT_EQ(seen.keys().size(), 1u);
    EXPECT_EQ(desk.received(own).size(), 1u) << "Raw Input saw only the press";
    // The window gets a release without a press, since the press was swallowed and the release was
    // not.
    EXPECT_EQ(messages_of(desk.received(target)), (std::vector<std::uint32_t>{wm::KEYUP}));

    // Windows drops the hook: the thread runs on, nothing reaches its procedure any more.
    EXPECT_EQ(desk.remove_hooks_silently(), 1);
    EXPECT_EQ(desk.installed_hook_count(), 0);
    EXPECT_FALSE(desk.key(desk.physical_keyboard(), VK_B, true).swallowed);
    EXPECT_TRUE(down(desk, VK_B));
    EXPECT_EQ(seen.keys().size(), 1u);
    // The presses of A and B; the unseen release in between is still missing.
    EXPECT_EQ(desk.received(own).size(), 2u) << "Raw Input still reports every key";
}

TEST_F(SimHooksTest, HotkeysAndTheStartMenuFollowWhatPassedTheHooks)
{
    constexpr int HOTKEY_ID = 0x5100;
    ASSERT_TRUE(
        desk.register_hot_key(target, HOTKEY_ID, hotkey_mod::WIN | hotkey_mod::NOREPEAT, vk::F1));
    // Neither the new id nor the missing NOREPEAT makes this a different combination: Win+F1 is
    // already taken.
    EXPECT_FALSE(desk.register_hot_key(target, HOTKEY_ID + 1, hotkey_mod::WIN, vk::F1))
        << "a combination belongs to one registration";

    // Switched by the test between rows while the procedure reads it on the hook thread, hence
    // atomic.
    std::atomic<bool> swallow_win{false};
    HookThread hook(desk, [&](int, std::uintptr_t, const KeyboardHookRecord& r) {
        return std::intptr_t{swallow_win && r.vk_code == vk::LWIN ? 1 : 0};
    });
    const auto kb = desk.physical_keyboard();

    // The keys are pressed in the listed order, true meaning down. The last two fields are the
    // start menu openings and hotkey messages expected from this row alone.
    struct Case {
        const char* name;
        bool swallow;
        std::vector<std::pair<int, bool>> keys;
        int start_menu;
        int hotkeys;
    };
    const Case cases[] = {
        {"lone Win tap", false, {{vk::LWIN, true}, {vk::LWIN, false}}, 1, 0},
        {"Win+F1 fires the hotkey, no menu",
         false,
         {{vk::LWIN, true}, {vk::F1, true}, {vk::F1, false}, {vk::LWIN, false}},
         0,
         1},
        {"held F1 repeats do not fire again",
         false,
         {{vk::LWIN, true}, {vk::F1, true}, {vk::F1, true}, {vk::F1, false}, {vk::LWIN, false}},
         0,
         1},
        {"swallowed Win opens nothing", true, {{vk::LWIN, true}, {vk::LWIN, false}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swallow_win = c.swallow;
        desk.clear_received(target);
        // The desktop's counter runs on across the rows, so a row is judged by the difference. The
        // received messages are cleared instead and can be counted directly.
        const int menus_before = desk.start_menu_openings();
        for (const auto& [vk, is_down] : c.keys) {
            desk.key(kb, vk, is_down);
        }
        int hotkeys = 0;
        for (const auto& message : desk.received(target)) {
            // In the repeat row F1 goes down twice, but NOREPEAT allows one message, so the sum
            // stays at 1.
            hotkeys += message.message == wm::HOTKEY && message.hotkey_id == HOTKEY_ID ? 1 : 0;
            EXPECT_FALSE(message.message == wm::KEYDOWN && message.vk == vk::F1)
                << "the hotkey's key is not typed";
        }
        EXPECT_EQ(desk.start_menu_openings() - menus_before, c.start_menu);
        EXPECT_EQ(hotkeys, c.hotkeys);
    }
    EXPECT_TRUE(desk.unregister_hot_key(target, HOTKEY_ID));
    // The first call removed the registration, so there is nothing left to remove.
    EXPECT_FALSE(desk.unregister_hot_key(target, HOTKEY_ID));
}

TEST_F(SimHooksTest, AWindowAnsweringItsInputWithMoreInputDoesNotStallTheDesktop)
{
    // The listener runs on the input thread; its synchronous press cannot wait for that thread,
    // so it is queued behind the event being handled instead of deadlocking.
    std::atomic<int> answered{0};
    desk.set_window_listener(target, [&](const ReceivedInput& in) {
        // Reacting to A alone keeps the listener from answering its own B with another press.
        if (in.message == wm::KEYDOWN && in.vk == VK_A) {
            // The two outcomes add different amounts: 1 for a press that was queued and 100 for
            // one that was handled before returning. The total of 1 below therefore means one
            // nested press, and that it was queued.
            answered += desk.key(desk.physical_keyboard(), VK_B, true).handled ? 100 : 1;
        }
    });
    EXPECT_TRUE(desk.key(desk.physical_keyboard(), VK_A, true).handled);
    // The press of A may return while B is still queued, so the state of B can be checked only
    // after this.
    ASSERT_TRUE(desk.wait_idle(10.0));
    EXPECT_EQ(answered.load(), 1);
    EXPECT_EQ(messages_of(desk.received(target)),
              (std::vector<std::uint32_t>{wm::KEYDOWN, wm::KEYDOWN}));
    EXPECT_TRUE(down(desk, VK_B));
}

TEST_F(SimHooksTest, QuitReachesALoopOnlyThroughAQueueAndUnknownThreadsRefusePosts)
{
    // An id that belongs to no thread with a queue.
    EXPECT_FALSE(desk.post_thread_message(0xFFFFFFF0u, wm::QUIT, 0, 0));
    std::promise<ThreadId> id;
    auto id_future = id.get_future();
    std::promise<int> result;
    auto result_future = result.get_future();
    std::thread loop([&] {
        // The queue must exist before the id is handed over, because a post to a thread without
        // one is refused.
        desk.ensure_message_queue();
        id.set_value(desk.current_thread_id());
        ThreadMessage msg;
        int got = desk.get_message(msg);
        // An ordinary message gives a positive result, so the loop asks once more and then meets
        // the quit message.
        if (got > 0 && msg.message == wm::USER + 1) {
            got = desk.get_message(msg);
        }
        result.set_value(got);
    });
    const ThreadId loop_id = id_future.get();
    EXPECT_NE(loop_id, 0u);
    EXPECT_TRUE(desk.post_thread_message(loop_id, wm::USER + 1, 0, 0));
    EXPECT_TRUE(desk.post_thread_message(loop_id, wm::QUIT, 0, 0));
    // 0 is the answer for the quit message, the value on which a loop such as HookThread's ends.
    EXPECT_EQ(result_future.get(), 0);
    // Joined before the last post, so that the thread has certainly ended and its queue with it.
    loop.join();
    EXPECT_FALSE(desk.post_thread_message(loop_id, wm::QUIT, 0, 0)) << "the queue ended with it";
}

} // namespace
} // namespace qs::platform::sim
