// A real board emulator attached to the simulated desktop: what the PC writes on the serial line
// arrives at the foreground window as input of the board's own devices, in order.

#include "hook_thread.h"

#include "board_emulator/board_emulator.h"
#include "harness/sim_board_link.h"
#include "model/key_codes.h"
#include "platform/serial_port.h"
#include "platform/sim/sim_desktop.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace qs::simlink {
namespace {

namespace pf = qs::platform;
namespace sim = qs::platform::sim;

// Generous, as the board paces its reports in real time and the machine may be busy.
constexpr double BOARD_WAIT_S = 10.0;

// Rows with a key code are names the board can type; the mouse button and the empty name must give
// no code at all. Letters and digits map to the virtual-key code that equals their character, and
// the plain modifier names map to the left-hand keys.
TEST(BoardKeyCodeTest, NamesBecomeTheKeysAUsbKeyboardReports)
{
    // An empty vk means the name must be refused. An empty extended means the lookup must leave
    // that flag undecided, which is different from false: of these rows, "num enter" alone fixes
    // it, since it shares its key code with "enter".
    struct Case {
        const char* name;
        std::optional<int> vk;
        std::optional<bool> extended;
    };
    const Case cases[] = {
        {"a", 'A', std::nullopt},
        {"7", '7', std::nullopt},
        {"ctrl", platform::vk::LCONTROL, std::nullopt},
        {"shift", platform::vk::LSHIFT, std::nullopt},
        {"alt", platform::vk::LMENU, std::nullopt},
        {"win", platform::vk::LWIN, std::nullopt},
        {"enter", platform::vk::RETURN, std::nullopt},
        {"num enter", platform::vk::RETURN, true},
        {"page down", platform::vk::NEXT, std::nullopt},
        {"f24", platform::vk::F24, std::nullopt},
        {"num 5", platform::vk::NUMPAD0 + 5, std::nullopt},
        {"mouse left", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto code = board_key_code(c.name);
        // Also guards the dereference below: once both sides agree, a present code means c.vk is
        // present too.
        ASSERT_EQ(code.has_value(), c.vk.has_value());
        if (code) {
            EXPECT_EQ(code->vk, *c.vk);
            EXPECT_EQ(code->extended, c.extended);
        }
    }
}

// The members are declared in order of dependence. The window and the link are built from the
// desktop, and the link outlives the board that holds a pointer to it, because destruction runs
// the other way.
class BoardOnDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        desk.set_foreground(target);
        desk.set_hook_timeout(5.0);
        // The sink is in place before the board starts, so that no report can come earlier than
        // its receiver.
        board.set_hid_sink(&link);
        ASSERT_TRUE(board.start()) << board.last_error();
        port = pf::make_serial_port();
        ASSERT_TRUE(port->open(board.port_path(), 115200, 0.5)) << port->error();
    }
    void TearDown() override
    {
        // The port is still null when the board failed to start, since a failed ASSERT leaves
        // SetUp early and TearDown runs all the same.
        if (port) {
            port->close();
        }
        board.stop();
        board.set_hid_sink(nullptr);
    }
    void send(const std::string& lines)
    {
        // A failed ASSERT here leaves this helper but not the test that called it; the caller then
        // goes on to its own wait.
        ASSERT_TRUE(port->write(lines)) << port->error();
        ASSERT_TRUE(port->flush());
    }

    sim::SimDesktop desk;
    pf::NativeWindow target = desk.add_window({});
    SimBoardLink link{desk};
    emu::BoardEmulator board;
    std::unique_ptr<pf::SerialPort> port;
};

TEST_F(BoardOnDesktopTest, TypedKeysArriveAsBoardDeviceInputInOrder)
{
    // The hooks see the board's keys as hardware input, without the injected flag.
    std::mutex mutex;
    // Filled on the hook's thread and read on the test's, hence the mutex. Both are declared
    // before the hook, whose destructor joins its thread while they still exist.
    std::vector<pf::KeyboardHookRecord> hooked;
    pf::testing::HookThread hook(
        desk, [&](int code, std::uintptr_t wparam, const pf::KeyboardHookRecord& r) {
            std::lock_guard lk(mutex);
            hooked.push_back(r);
            return desk.call_next_hook(nullptr, code, wparam, r);
        });
    // The program's window listens through Raw Input, which names the device.
    sim::WindowSpec own_spec;
    own_spec.client_origin = {1000, 50};
    const pf::NativeWindow own = desk.add_window(own_spec);
    // INPUTSINK lets this window receive raw input although the target window has the foreground.
    const pf::RawInputDevice raw{pf::HID_USAGE_PAGE_GENERIC, pf::HID_USAGE_GENERIC_KEYBOARD,
                                 pf::ridev::INPUTSINK, own};
    ASSERT_TRUE(desk.register_raw_input_devices({&raw, 1}));

    // Nine lines make ten events, because KP is a press and a release in one: shift, a and b give
    // six, num enter two and left two.
    send("KD|shift\nKD|a\nKU|a\nKU|shift\nKD|b\nKU|b\nKP|num enter\nKD|left\nKU|left\n");
    const std::string expected =
        "dn:shift dn:a up:a up:shift dn:b up:b dn:num enter up:num enter dn:left up:left";
    // Waiting for at least ten, then for idle, lets surplus events arrive too, so that the exact
    // comparison below catches them.
    ASSERT_TRUE(qs::support::wait_until(BOARD_WAIT_S, [&] {
        return desk.received(target).size() >= 10;
    })) << describe_received(desk.received(target));
    ASSERT_TRUE(desk.wait_idle(10.0));

    const auto got = desk.received(target);
    EXPECT_EQ(describe_received(got), expected);
    for (const auto& input : got) {
        EXPECT_EQ(input.device, desk.board_keyboard());
        EXPECT_FALSE(input.injected);
    }
    {
        std::lock_guard lk(mutex);
        ASSERT_EQ(hooked.size(), 10u);
        for (const auto& r : hooked) {
            EXPECT_EQ(r.flags & pf::llkhf_bits::INJECTED, 0u);
        }
        EXPECT_EQ(hooked.back().flags & pf::llkhf_bits::EXTENDED, pf::llkhf_bits::EXTENDED)
            << "arrow keys come with the E0 prefix";
    }
    const auto raw_got = desk.received(own);
    ASSERT_EQ(raw_got.size(), 10u);
    pf::RawKeyboardRecord record;
    // Index 1 is the press of "a", after that of shift. The message's lparam is the key by which
    // the raw record is fetched.
    ASSERT_TRUE(desk.get_raw_keyboard_data(raw_got[1].lparam, record));
    EXPECT_EQ(record.device, desk.board_keyboard());
    EXPECT_NE(desk.raw_input_device_name(record.device).find("VID_2341&PID_8036"),
              std::string::npos);
    EXPECT_TRUE(link.unmapped().empty());
    EXPECT_TRUE(board.held_keys().empty());
}

TEST_F(BoardOnDesktopTest, ClicksWheelAndMovesComeFromTheBoardMouseAndAreAccelerated)
{
    const pf::ScreenRect area = desk.client_screen_rect(target);
    ASSERT_TRUE(desk.set_cursor_pos({area.left + 100, area.top + 100}));
    // Windows' default acceleration is on: a step of 10 counts lands 20 pixels away.
    send("MV|10|-5\nMV|3|2\nMC|L\nWH|2\nWH|-1\n");
    ASSERT_TRUE(qs::support::wait_until(BOARD_WAIT_S, [&] {
        return desk.received(target).size() >= 4;
    })) << describe_received(desk.received(target));
    ASSERT_TRUE(desk.wait_idle(10.0));

    const auto got = desk.received(target);
    // One wheel step of the board is 120 units, so 2 becomes +240 and -1 becomes -120. The two
    // moves leave no entry in this list.
    EXPECT_EQ(describe_received(got), "mdn:left mup:left wheel:+240 wheel:-120");
    for (const auto& input : got) {
        EXPECT_EQ(input.device, desk.board_mouse());
    }
    pf::ScreenPoint cursor;
    ASSERT_TRUE(desk.cursor_pos(cursor));
    // The first step doubles from (10, -5) to (20, -10), while the small step (3, 2) is taken as
    // it is: 23 right and 8 up in total.
    EXPECT_EQ(cursor, (pf::ScreenPoint{area.left + 100 + 20 + 3, area.top + 100 - 10 + 2}));
    // The click was sent after both moves, so it must carry the final position.
    EXPECT_EQ(got.front().point, cursor);
}

TEST_F(BoardOnDesktopTest, UnpluggingTheBoardReleasesWhatItHeld)
{
    send("KD|ctrl\nKD|c\n");
    ASSERT_TRUE(
        qs::support::wait_until(BOARD_WAIT_S, [&] { return desk.received(target).size() >= 2; }));
    board.unplug();
    // No KU line was sent: the third and fourth events can come only from the unplugging.
    ASSERT_TRUE(qs::support::wait_until(BOARD_WAIT_S, [&] {
        return desk.received(target).size() >= 4;
    })) << describe_received(desk.received(target));
    ASSERT_TRUE(desk.wait_idle(10.0));
    // "ctrl" is typed as the left key, so the sided and the unsided code must both read as
    // released.
    for (int vk : {platform::vk::CONTROL, platform::vk::LCONTROL, int{'C'}}) {
        EXPECT_EQ(desk.async_keys().get_async_key_state(vk), 0) << vk;
    }
}

} // namespace
} // namespace qs::simlink
