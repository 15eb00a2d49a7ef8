// Pure pieces of the link: action encoding, identity features, port ranking, reply cleaning and
// the line buffer of the port backends.

#include "device/action_lines.h"
#include "device/device_features.h"
#include "device/reply_text.h"
#include "device/serial_device.h"
#include "platform/serial_line_buffer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qs::device {
namespace {

using model::ActionModel;
using Lines = std::vector<std::string>;

ActionModel act(std::string type)
{
    ActionModel a;
    a.action_type = model::StoredChoice<model::ActionType>::parse(std::move(type));
    return a;
}

TEST(ActionLines, EncodingTable)
{
    struct Case {
        const char* what;
        ActionModel action;
        std::optional<Lines> lines;
    };
    auto key = [](const char* type, const char* k) {
        ActionModel a = act(type);
        a.key = k;
        return a;
    };
    auto delay = [](int ms) {
        ActionModel a = act("delay");
        a.ms = ms;
        return a;
    };
    auto button = [](const char* type, const char* b) {
        ActionModel a = act(type);
        a.button = b;
        return a;
    };
    auto rel = [](int x, int y) {
        ActionModel a = act("mouse_move_rel");
        a.x = x;
        a.y = y;
        return a;
    };
    ActionModel wheel = act("wheel");
    wheel.wheel = -3;
    ActionModel abs = act("mouse_move_abs");
    abs.x = 10;
    abs.y = 10;

    const Case cases[] = {
        {"key down normalised", key("key_down", " Page Up "), Lines{"KD|page up"}},
        {"key up", key("key_up", "a"), Lines{"KU|a"}},
        {"key tap", key("key_tap", "F5"), Lines{"KP|f5"}},
        {"key tap without key", key("key_tap", "  "), std::nullopt},
        {"delay", delay(150), Lines{"WT|150"}},
        {"negative delay", delay(-5), Lines{"WT|0"}},
        {"click middle", button("mouse_click", "middle"), Lines{"MC|M"}},
        {"down right", button("mouse_down", "right"), Lines{"MD|R"}},
        {"up unknown button", button("mouse_up", "thumb"), Lines{"MU|L"}},
        {"wheel", wheel, Lines{"WH|-3"}},
        {"zero move", rel(0, 0), Lines{}},
        {"split move", rel(300, -10), Lines{"MV|127|-10", "MV|127|0", "MV|46|0"}},
        {"-128 on x", rel(-128, 0), Lines{"MV|-127|0", "MV|-1|0"}},
        {"absolute move", abs, std::nullopt},
        {"unknown type", act("teleport"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(action_to_lines(c.action), c.lines) << c.what;
    }
}

TEST(ActionLines, HugeRelativeMoveIsLimitedPerAxis)
{
    const auto lines = relative_move_lines(-2147483647 - 1, 5);
    EXPECT_EQ(lines.size(), 259u) << "32767 / 127 rounded up";
    long long sum_x = 0;
    long long sum_y = 0;
    for (const auto& l : lines) {
        int x = 0;
        int y = 0;
        ASSERT_EQ(std::sscanf(l.c_str(), "MV|%d|%d", &x, &y), 2) << l;
        ASSERT_LE(std::abs(x), 127);
        ASSERT_LE(std::abs(y), 127);
        sum_x += x;
        sum_y += y;
    }
    EXPECT_EQ(sum_x, -MAX_RELATIVE_MOVE);
    EXPECT_EQ(sum_y, 5);
    EXPECT_EQ(relative_move_lines(40000, 0).size(), 259u);
}

TEST(ActionLines, BuildConcatenatesOrRefusesTheWholeList)
{
    ActionModel down = act("key_down");
    down.key = "a";
    ActionModel up = act("key_up");
    up.key = "a";
    ActionModel wait = act("delay");
    wait.ms = 20;
    EXPECT_EQ(build_action_lines({down, wait, up}, true, 50), (Lines{"KD|a", "WT|20", "KU|a"}))
        << "the standard delay must not add lines";
    EXPECT_EQ(build_action_lines({}, false, 0), Lines{});

    ActionModel empty_tap = act("key_tap");
    EXPECT_FALSE(build_action_lines({down, empty_tap, up}, false, 0));
    EXPECT_FALSE(build_action_lines({down, act("mouse_move_abs"), up}, false, 0));
}

TEST(DeviceFeatures, TokensAreSubstringsOfTheWholeLine)
{
    const std::string id = "KESTREL_QUILL_STREAM_V1";
    const auto f = DeviceFeatures::parse(id + " SYNCID RFINACK STORE");
    EXPECT_TRUE(f.move_sync_supported);
    EXPECT_TRUE(f.move_sync_id_supported);
    EXPECT_TRUE(f.repeat_finish_cycle_supported);
    EXPECT_TRUE(f.repeat_finish_ack_supported);
    EXPECT_TRUE(f.device_storage_supported);
    EXPECT_TRUE(f.selective_passthrough_supported) << "STORE implies selective passthrough";
    EXPECT_FALSE(f.repeat_loop_supported);
    EXPECT_FALSE(f.fast_move_supported);
    EXPECT_FALSE(f.direct_coordinate_supported);
    EXPECT_FALSE(f.firmware_mouse_jiggle_supported);

    const auto g = DeviceFeatures::parse(id + ",FAST;CDIRECT|NATIVEPASS JIGGLE RLOOP RFIN");
    EXPECT_TRUE(g.fast_move_supported);
    EXPECT_TRUE(g.direct_coordinate_supported);
    EXPECT_TRUE(g.selective_passthrough_supported);
    EXPECT_TRUE(g.firmware_mouse_jiggle_supported);
    EXPECT_TRUE(g.repeat_loop_supported);
    EXPECT_TRUE(g.repeat_finish_cycle_supported);
    EXPECT_FALSE(g.repeat_finish_ack_supported);
    EXPECT_FALSE(g.move_sync_supported);
    EXPECT_FALSE(g.device_storage_supported);

    EXPECT_EQ(DeviceFeatures::parse(""), DeviceFeatures{});
}

TEST(DeviceFeatures, OneWordCarriesEveryFlagOnItsOwn)
{
    // The link publishes the flags as one word: each flag must survive the trip alone, so that
    // no two flags share a bit and none is left out.
    const DeviceFeatures all = DeviceFeatures::parse(
        "KESTREL_QUILL_STREAM_V1|R|FAST SYNCID CDIRECT RLOOP RFINACK STORE JIGGLE");
    EXPECT_EQ(DeviceFeatures::from_bits(all.to_bits()), all);
    EXPECT_EQ(DeviceFeatures::from_bits(0), DeviceFeatures{});
    for (int bit = 0; bit < 16; ++bit) {
        const auto one = DeviceFeatures::from_bits(static_cast<DeviceFeatures::Bits>(1U << bit));
        EXPECT_EQ(one.to_bits(), bit < 10 ? (1U << bit) : 0U) << "bit " << bit;
    }
}

PortInfo port(std::string device, std::optional<std::uint16_t> vid = {},
              std::optional<std::uint16_t> pid = {}, std::string description = {},
              std::string manufacturer = {}, std::string hwid = {})
{
    return PortInfo{std::move(device), vid, pid, std::move(description), std::move(manufacturer),
                    std::move(hwid)};
}

TEST(PortRanking, KnownPortTable)
{
    struct Case {
        PortInfo info;
        bool known;
    };
    const Case cases[] = {
        {port("COM9", 0x2341, 0x8036), true},
        {port("COM9", 0x2E8A, 0x000A), true},
        {port("COM9", 0x1B4F, 0x9206), true},
        {port("COM9", 0x2341, 0x0043), false}, // an Uno: vendor alone is not enough
        {port("COM9", std::nullopt, 0x8036), false},
        {port("COM9", 0x0403, 0x6001, "USB Serial Port", "FTDI"), false},
        {port("COM9", 0x0403, 0x6001, "", "Microchip Technology"), true}, // "micro" anywhere
        {port("COM9", {}, {}, "Raspberry Pi Pico"), true},
        {port("COM9", {}, {}, "", "", "USB VID:PID=1234:5678 SER=RP2040-XYZ"), true},
        {port("COM9", {}, {}, "Pro Micro 5V"), true},
        {port("COM9"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SerialDevice::is_known_arduino_port(c.info), c.known)
            << c.info.description << "/" << c.info.manufacturer << "/" << c.info.hwid;
    }
}

TEST(PortRanking, KnownFirstThenByNameAsText)
{
    const auto sorted = SerialDevice::sort_port_infos({
        port("COM1", 0x0403, 0x6001, "USB Serial Port"),
        port("COM3", {}, {}, "Arduino Micro"),
        port("COM7", 0x2341, 0x8036),
        port("COM10", 0x2E8A, 0x0005),
        port("COM2"),
    });
    std::vector<std::string> names;
    for (const auto& p : sorted) {
        names.push_back(p.device);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"COM10", "COM3", "COM7", "COM1", "COM2"}));
}

TEST(ReplyText, DropsUndecodableBytesAndTrims)
{
    EXPECT_EQ(clean_reply_line("  OK|SYNC\r"), "OK|SYNC");
    EXPECT_EQ(clean_reply_line("\xff"
                               "OK|\xc3(SYNC"),
              "OK|(SYNC");
    EXPECT_EQ(clean_reply_line("CFGERR|저장 실패"), "CFGERR|저장 실패");
    EXPECT_EQ(clean_reply_line("\xed\xa0\x80x"), "x") << "surrogates are not UTF-8";
    EXPECT_EQ(clean_reply_line("\xe0\x80\xafx"), "x") << "overlong forms are not UTF-8";
    EXPECT_EQ(clean_reply_line("ab\xe2\x82"), "ab") << "a cut-off sequence at the end";
    EXPECT_TRUE(is_valid_utf8("한글 ok"));
    EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));
}

TEST(SerialLineBuffer, KeepsPartialLinesAndBoundsLongOnes)
{
    platform::SerialLineBuffer buf(8);
    std::string line;
    buf.append("OK|SY");
    EXPECT_FALSE(buf.take_line(line));
    buf.append("NC\nnext");
    ASSERT_TRUE(buf.take_line(line));
    EXPECT_EQ(line, "OK|SYNC");
    EXPECT_FALSE(buf.take_line(line));
    buf.append("123456789\n");
    ASSERT_TRUE(buf.take_line(line));
    EXPECT_EQ(line, "next1234") << "cut at the bound";
    ASSERT_TRUE(buf.take_line(line));
    EXPECT_EQ(line, "56789");
    EXPECT_EQ(buf.size(), 0u);
}

} // namespace
} // namespace qs::device
