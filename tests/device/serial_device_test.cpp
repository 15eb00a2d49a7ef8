// SerialDevice against a scripted in-memory port: handshake timing, adoption, line writing and
// every reply exchange, with time stepped on a manual clock.

#include "device/base64.h"
#include "device/device_config.h"
#include "device/serial_device.h"
#include "fake_serial_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace qs::device {
namespace {

using nlohmann::ordered_json;
using test::FakeEnumerator;
using test::FakeLink;
using test::FakeSerialPort;
using Lines = std::vector<std::string>;

const std::string ID = "KESTREL_QUILL_STREAM_V1";
const std::string ALL_TOKENS = "SYNC SYNCID FAST CDIRECT RLOOP RFIN RFINACK STORE JIGGLE";

// The part of a board every test needs: it identifies and answers sync requests.
std::vector<std::string> answer_basics(const std::string& identity, const std::string& line)
{
    if (line == "IDENTIFY") {
        return {identity};
    }
    if (line == "SYNC") {
        return {"OK|SYNC"};
    }
    if (line.rfind("SYNC|", 0) == 0) {
        return {"OK|" + line};
    }
    return {};
}

class SerialDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        enumerator = std::make_shared<FakeEnumerator>();
        SerialDeviceDeps deps;
        deps.enumerator = enumerator;
        deps.port_factory = [this] { return std::make_unique<FakeSerialPort>(links); };
        deps.clock = &clock;
        deps.sleep = [this](double s) {
            sleeps.push_back(s);
            clock.advance(s);
        };
        dev = std::make_unique<SerialDevice>(std::move(deps));
    }

    std::shared_ptr<FakeLink> add_port(PortInfo info)
    {
        auto link = std::make_shared<FakeLink>(clock);
        links[info.device] = link;
        enumerator->ports.push_back(std::move(info));
        return link;
    }

    std::shared_ptr<FakeLink> add_board(const std::string& name, const std::string& tokens,
                                        std::optional<std::uint16_t> vid = 0x2E8A,
                                        std::optional<std::uint16_t> pid = 0x000A)
    {
        auto link = add_port(PortInfo{name, vid, pid, "", "", ""});
        const std::string identity = ID + " " + tokens;
        link->respond = [identity](const std::string& l) { return answer_basics(identity, l); };
        return link;
    }

    // A connected board; the link's records are cleared so a test sees only its own lines.
    std::shared_ptr<FakeLink> connect(const std::string& tokens = ALL_TOKENS)
    {
        auto link = add_board("COM5", tokens);
        EXPECT_TRUE(dev->auto_connect()) << dev->last_error();
        link->lines.clear();
        link->writes.clear();
        link->read_timeouts.clear();
        sleeps.clear();
        return link;
    }

    static long count(const Lines& lines, const std::string& line)
    {
        return std::count(lines.begin(), lines.end(), line);
    }

    platform::ManualClock clock{1000.0};
    std::map<std::string, std::shared_ptr<FakeLink>> links;
    std::shared_ptr<FakeEnumerator> enumerator;
    std::vector<double> sleeps;
    std::unique_ptr<SerialDevice> dev;
};

// --- handshake --------------------------------------------------------------------------------

TEST_F(SerialDeviceTest, SilentPortCostsSettleTimePlusTwoFullAttempts)
{
    auto link = add_port(PortInfo{"COM1", {}, {}, "", "", ""});
    std::string error;
    auto ser = dev->open_port("COM1", error);
    ASSERT_TRUE(ser) << error;
    const double start = clock.now();
    EXPECT_FALSE(dev->identify_serial(*ser));
    // 1.05 s settle, then two attempts of five 0.3 s reads and a 0.12 s pause each: the second
    // starts because the 1.8 s deadline has not passed when the first ends.
    EXPECT_NEAR(clock.now() - start, 1.05 + 2 * (5 * 0.3 + 0.12), 1e-6);
    EXPECT_EQ(link->lines, (Lines{"IDENTIFY", "IDENTIFY"}));
    EXPECT_EQ(dev->detected_identity(), "");
}

TEST_F(SerialDeviceTest, ChattyPortIsAskedAgainUntilTheDeadline)
{
    auto link = add_port(PortInfo{"COM1", {}, {}, "", "", ""});
    link->respond = [](const std::string&) {
        return Lines{"boot", "echo", "x " + ID, "noise", "more", "tail"};
    };
    std::string error;
    auto ser = dev->open_port("COM1", error);
    ASSERT_TRUE(ser);
    const double start = clock.now();
    EXPECT_FALSE(dev->identify_serial(*ser));
    EXPECT_GT(count(link->lines, "IDENTIFY"), 2) << "each attempt sends IDENTIFY again";
    EXPECT_LT(clock.now() - start, 1.05 + 1.8 + 0.13) << "no attempt starts after the deadline";
}

TEST_F(SerialDeviceTest, IdentityFoundAfterBannersAndUndecodableBytes)
{
    auto link = add_port(PortInfo{"COM1", {}, {}, "", "", ""});
    link->respond = [](const std::string&) {
        return Lines{"Booting\xff\xfe", "", "  " + ID + " FAST SYNC\r"};
    };
    std::string error;
    auto ser = dev->open_port("COM1", error);
    ASSERT_TRUE(ser);
    EXPECT_TRUE(dev->identify_serial(*ser, 0.0));
    EXPECT_EQ(dev->detected_identity(), ID + " FAST SYNC");
}

TEST_F(SerialDeviceTest, PortErrorDuringHandshakeEndsItAtOnce)
{
    auto link = add_port(PortInfo{"COM1", {}, {}, "", "", ""});
    link->vanish_on_read = true;
    std::string error;
    auto ser = dev->open_port("COM1", error);
    ASSERT_TRUE(ser);
    EXPECT_FALSE(dev->identify_serial(*ser, 0.0));
    EXPECT_NE(dev->last_error().find("disconnected"), std::string::npos) << dev->last_error();
    EXPECT_EQ(count(link->lines, "IDENTIFY"), 1);
}

// --- scan and adoption ------------------------------------------------------------------------

TEST_F(SerialDeviceTest, KnownBoardIsTriedBeforeAnEarlierNamedUnrelatedPort)
{
    auto unrelated = add_port(PortInfo{"COM1", 0x0403, 0x6001, "USB Serial Port", "FTDI", ""});
    auto board = add_board("COM7", ALL_TOKENS, 0x2341, 0x8036);
    EXPECT_TRUE(dev->auto_connect());
    EXPECT_EQ(dev->port(), "COM7");
    EXPECT_TRUE(unrelated->lines.empty()) << "the unrelated port must not be touched";
    EXPECT_EQ(dev->identity(), ID + " " + ALL_TOKENS);
    EXPECT_EQ(dev->last_error(), "");
    EXPECT_TRUE(dev->auto_connect()) << "already connected";
    EXPECT_EQ(count(board->lines, "IDENTIFY"), 1);
}

TEST_F(SerialDeviceTest, UnknownBoardFoundLastAfterSilentAndBusyPorts)
{
    auto silent = add_port(PortInfo{"COM2", {}, {}, "Arduino Leonardo", "", ""});
    add_port(PortInfo{"COM3", 0x2341, 0x8037, "", "", ""})->busy = true;
    add_board("COM9", "SYNC STORE", 0x1234, 0x5678);
    const double start = clock.now();
    EXPECT_TRUE(dev->auto_connect());
    EXPECT_EQ(dev->port(), "COM9");
    EXPECT_FALSE(silent->opened) << "a port tried and not adopted is closed again";
    EXPECT_GT(clock.now() - start, 4.2) << "the silent port costs its full handshake";
    EXPECT_EQ(dev->connected_device_type(), "R") << "unknown vendor: STORE decides";
    // Adoption seeds the id counter from the clock so that ids differ between connections.
    const auto ns = static_cast<std::uint64_t>(std::llround(clock.now() * 1e9));
    EXPECT_EQ(dev->move_sync_sequence(), static_cast<std::uint32_t>(ns & 0xFFFFFFFFu));
}

TEST_F(SerialDeviceTest, ScanWithoutBoardReportsNotFoundAndClosesEveryPort)
{
    auto a = add_port(PortInfo{"COM1", {}, {}, "", "", ""});
    add_port(PortInfo{"COM2", {}, {}, "", "", ""})->busy = true;
    enumerator->ports.push_back(PortInfo{"COM4", {}, {}, "", "", ""}); // vanished meanwhile
    enumerator->ports.push_back(PortInfo{"", {}, {}, "nameless", "", ""});
    EXPECT_FALSE(dev->auto_connect());
    EXPECT_EQ(dev->last_error(), AUTO_CONNECT_NOT_FOUND_TEXT);
    EXPECT_FALSE(a->opened);
    EXPECT_FALSE(dev->is_connected());
}

TEST_F(SerialDeviceTest, KindCodeFromVendorThenNamesThenStorage)
{
    struct Case {
        std::optional<std::uint16_t> vid;
        std::string description;
        std::string tokens;
        const char* kind;
    };
    const Case cases[] = {
        {0x2E8A, "", "SYNC", "R"},
        {0x2341, "", "STORE", "A"},
        {0x1B4F, "Raspberry Pi Pico", "STORE", "A"}, // the vendor id wins
        {0x1234, "Raspberry Pi Pico", "", "R"},
        {std::nullopt, "Arduino Leonardo", "STORE", "A"},
        {std::nullopt, "", "STORE", "R"},
        {std::nullopt, "", "SYNC", "A"},
    };
    for (const auto& c : cases) {
        links.clear();
        enumerator->ports.clear();
        dev->close();
        auto link = add_port(PortInfo{"COM5", c.vid, 0x0001, c.description, "", ""});
        const std::string identity = ID + " " + c.tokens;
        link->respond = [identity](const std::string& l) { return answer_basics(identity, l); };
        ASSERT_TRUE(dev->connect_port("COM5")) << dev->last_error();
        EXPECT_EQ(dev->connected_device_type(), c.kind) << c.description << " " << c.tokens;
    }
    enumerator->fail = true;
    EXPECT_EQ(dev->connected_device_type(), "A") << "enumeration failure falls back to STORE";
}

TEST_F(SerialDeviceTest, CloseForgetsTheBoardButKeepsDiagnostics)
{
    auto link = connect();
    dev->send_line("BOGUS\nX"); // leaves a last_error behind
    ASSERT_FALSE(dev->last_error().empty());
    dev->close();
    EXPECT_FALSE(link->opened);
    EXPECT_FALSE(dev->is_connected());
    EXPECT_EQ(dev->connected_device_type(), "");
    EXPECT_FALSE(dev->uses_device_storage());
    EXPECT_FALSE(dev->uses_selective_passthrough());
    EXPECT_FALSE(dev->supports_firmware_mouse_jiggle());
    EXPECT_EQ(dev->features(), DeviceFeatures{});
    EXPECT_EQ(dev->move_sync_sequence(), 0u);
    EXPECT_EQ(dev->port(), "");
    EXPECT_EQ(dev->identity(), "");
    EXPECT_EQ(dev->detected_identity(), ID + " " + ALL_TOKENS);
    EXPECT_FALSE(dev->last_error().empty());
    EXPECT_FALSE(dev->send_line("KD|a"));
}

TEST_F(SerialDeviceTest, PresenceFollowsTheEnumeration)
{
    EXPECT_FALSE(dev->connected_port_present());
    connect();
    EXPECT_TRUE(dev->connected_port_present());
    enumerator->fail = true;
    EXPECT_TRUE(dev->connected_port_present()) << "a failed listing must not drop the link";
    enumerator->fail = false;
    enumerator->ports.clear();
    EXPECT_FALSE(dev->connected_port_present());
}

// --- writing ----------------------------------------------------------------------------------

TEST_F(SerialDeviceTest, LinesLeaveInOneWriteAndBadLinesAreRefused)
{
    auto link = connect();
    EXPECT_TRUE(dev->send_lines({"KD|a", "WT|5", "KU|a"}, true));
    EXPECT_EQ(link->writes, (Lines{"KD|a\nWT|5\nKU|a\n"}));
    EXPECT_FALSE(dev->send_lines({}));
    EXPECT_FALSE(dev->send_lines({"KD|a", "KD|b\nSETCFG|0"}));
    EXPECT_FALSE(dev->send_key_event("a\rRA", true)) << "CR is a line end for some firmware";
    EXPECT_FALSE(dev->send_key_event("   ", true));
    EXPECT_FALSE(dev->send_line_and_wait_ack("  \t"));
    EXPECT_EQ(link->writes.size(), 1u) << "nothing of a refused call reaches the board";
    EXPECT_TRUE(dev->send_key_event(" Page Up ", false));
    EXPECT_EQ(link->lines.back(), "KU|page up");
    EXPECT_TRUE(dev->is_connected()) << "a refused line is not a port failure";
}

TEST_F(SerialDeviceTest, WriteFailureClosesTheLink)
{
    auto link = connect();
    link->fail_write_after = 0;
    EXPECT_FALSE(dev->send_line("KD|a"));
    EXPECT_FALSE(dev->is_connected());
    EXPECT_EQ(dev->port(), "");
    EXPECT_NE(dev->last_error().find("Input/output error"), std::string::npos);
}

TEST_F(SerialDeviceTest, ExecuteActionTable)
{
    auto link = connect();
    struct Case {
        const char* what;
        model::ActionModel action;
        bool result;
        Lines lines;
    };
    auto make = [](const char* type, auto&& setup) {
        model::ActionModel a;
        a.action_type = model::StoredChoice<model::ActionType>::parse(type);
        setup(a);
        return a;
    };
    const Case cases[] = {
        {"tap", make("key_tap", [](auto& a) { a.key = "A"; }), true, {"KP|a"}},
        {"tap without key", make("key_tap", [](auto&) {}), false, {}},
        {"click", make("mouse_click", [](auto& a) { a.button = "right"; }), true, {"MC|R"}},
        {"wheel", make("wheel", [](auto& a) { a.wheel = 2; }), true, {"WH|2"}},
        {"relative",
         make("mouse_move_rel", [](auto& a) { a.x = 200; }),
         true,
         {"MV|127|0", "MV|73|0"}},
        {"delay", make("delay", [](auto& a) { a.ms = -5; }), true, {}},
        {"unknown", make("hover", [](auto&) {}), true, {}},
    };
    for (const auto& c : cases) {
        link->lines.clear();
        EXPECT_EQ(dev->execute_action(c.action), c.result) << c.what;
        EXPECT_EQ(link->lines, c.lines) << c.what;
    }

    sleeps.clear();
    EXPECT_TRUE(dev->execute_action(make("delay", [](auto& a) { a.ms = 250; })));
    EXPECT_EQ(sleeps, (std::vector<double>{0.25}));
    sleeps.clear();
    dev->move_rel_chunked(-300, 0);
    EXPECT_EQ(sleeps.size(), 2u) << "a pause between steps, none after the last";

    dev->close();
    EXPECT_TRUE(dev->execute_action(make("mouse_click", [](auto&) {})))
        << "a lost click does not stop a macro";
    EXPECT_FALSE(dev->execute_action(make("key_down", [](auto& a) { a.key = "a"; })));
}

TEST_F(SerialDeviceTest, FirmwareJiggleClampsPixelsAndFixesTheInterval)
{
    auto link = connect();
    EXPECT_TRUE(dev->start_firmware_mouse_jiggle(-200, 40));
    EXPECT_TRUE(dev->start_firmware_mouse_jiggle(0, 5));
    EXPECT_TRUE(dev->start_firmware_mouse_jiggle(-2147483647 - 1, 1));
    EXPECT_TRUE(dev->stop_firmware_mouse_jiggle());
    EXPECT_EQ(link->lines, (Lines{"JSTART|127|5", "JSTART|3|5", "JSTART|127|5", "JSTOP"}));
}

// --- output sync ------------------------------------------------------------------------------

TEST_F(SerialDeviceTest, SyncCarriesTheNextIdAndWrapsAfterFFFFFFFF)
{
    auto link = connect();
    dev->set_move_sync_sequence(0xFFFFFFFEu);
    EXPECT_TRUE(dev->send_lines_and_wait_sync({"KD|a", "KU|a"}));
    EXPECT_EQ(link->writes.back(), "KD|a\nKU|a\nSYNC|FFFFFFFF\n") << "batch and request together";
    EXPECT_TRUE(dev->release_all());
    EXPECT_EQ(link->writes.back(), "RA\nSYNC|00000000\n");
    EXPECT_EQ(dev->move_sync_sequence(), 0u);
    EXPECT_EQ(link->current_timeout, PORT_READ_TIMEOUT_S) << "read time-out restored";
    EXPECT_EQ(link->read_timeouts.front(), SYNC_READ_TIMEOUT_S);
}

TEST_F(SerialDeviceTest, SyncWithoutIdsUsesThePlainRequest)
{
    auto link = connect("SYNC FAST");
    EXPECT_TRUE(dev->send_lines_and_wait_sync({"KP|a"}));
    EXPECT_EQ(link->writes.back(), "KP|a\nSYNC\n");
}

TEST_F(SerialDeviceTest, StaleOrForeignSyncRepliesNeverSatisfyAnIdRequest)
{
    auto link = connect();
    // A reply without id, one for another id, and a late reply queued before the exchange
    // (dropped by the input discard) must all be ignored.
    link->respond = [](const std::string& l) {
        return l.rfind("SYNC|", 0) == 0 ? Lines{"OK|SYNC", "OK|SYNC|00000001", "junk"} : Lines{};
    };
    dev->set_move_sync_sequence(41);
    link->push("OK|SYNC|0000002A");
    const double start = clock.now();
    EXPECT_FALSE(dev->release_all());
    EXPECT_EQ(dev->last_error(), "output sync timeout");
    EXPECT_NEAR(clock.now() - start, 3.25, 0.011);
    EXPECT_TRUE(dev->is_connected()) << "a time-out leaves the link open";
    EXPECT_EQ(link->writes.back(), "RA\nSYNC|0000002A\n");
}

TEST_F(SerialDeviceTest, SyncErrorReplyFailsAndKeepsTheLink)
{
    auto link = connect("SYNC");
    link->respond = [](const std::string& l) { return l == "SYNC" ? Lines{"ERR|SYNC"} : Lines{}; };
    sleeps.clear();
    EXPECT_FALSE(dev->release_all_and_settle(0.5));
    EXPECT_EQ(dev->last_error(), "output sync failed");
    EXPECT_TRUE(sleeps.empty()) << "no settle after a failed release";
    EXPECT_TRUE(dev->is_connected());

    link->respond = [](const std::string& l) { return l == "SYNC" ? Lines{"OK|SYNC"} : Lines{}; };
    EXPECT_TRUE(dev->release_all_and_settle(-1.0));
    EXPECT_TRUE(sleeps.empty()) << "a negative settle time is no sleep";
    EXPECT_TRUE(dev->release_all_and_settle());
    EXPECT_EQ(sleeps, (std::vector<double>{RELEASE_SETTLE_S}));
}

TEST_F(SerialDeviceTest, BoardVanishingDuringSyncClosesTheLink)
{
    auto link = connect();
    link->respond = nullptr;
    link->vanish_on_read = true;
    EXPECT_FALSE(dev->release_all());
    EXPECT_FALSE(dev->is_connected());
    EXPECT_NE(dev->last_error().find("disconnected"), std::string::npos);
    EXPECT_FALSE(dev->release_all()) << "later calls fail quietly";
}

TEST_F(SerialDeviceTest, ShortSyncTimeoutStillWaitsTheMinimumWindow)
{
    auto link = connect();
    link->respond = nullptr;
    const double start = clock.now();
    EXPECT_FALSE(dev->send_lines_and_wait_sync({"KP|a"}, 0.0));
    EXPECT_NEAR(clock.now() - start, MIN_EXCHANGE_WINDOW_S, 0.011);
}

// --- hardware repeat loop ---------------------------------------------------------------------

TEST_F(SerialDeviceTest, RepeatLoopLoadsUpToFortyLines)
{
    auto link = connect();
    Lines cycle(40, "KP|a");
    cycle[0] = "MV|3|-4";
    EXPECT_TRUE(dev->start_repeat_loop(cycle));
    ASSERT_EQ(link->writes.size(), 1u) << "the loop is loaded in one write";
    EXPECT_EQ(link->lines.front(), "RCLR");
    EXPECT_EQ(link->lines[1], "RACT|MV|3|-4") << "a line with '|' is carried whole";
    EXPECT_EQ(link->lines.back(), "RSTART");
    EXPECT_EQ(link->lines.size(), 42u);

    link->writes.clear();
    EXPECT_FALSE(dev->start_repeat_loop(Lines(41, "KP|a")));
    EXPECT_FALSE(dev->start_repeat_loop({}));
    EXPECT_TRUE(link->writes.empty());
}

TEST_F(SerialDeviceTest, RepeatLoopNeedsTheLoopFeature)
{
    auto link = connect("SYNC STORE");
    EXPECT_FALSE(dev->start_repeat_loop({"KP|a"}));
    EXPECT_TRUE(link->writes.empty());
}

TEST_F(SerialDeviceTest, StopRepeatLoopByBoardFeatures)
{
    struct Case {
        std::string tokens;
        bool finish_cycle;
        Lines sent;
        bool result;
    };
    const Case cases[] = {
        {"SYNC RLOOP RFIN", true, {"RSTOPC"}, true},
        {"SYNC RLOOP", true, {"RSTOP", "SYNC"}, true},
        {"SYNC RLOOP RFINACK", false, {"RSTOP", "SYNC"}, true},
        {"SYNC", false, {"RA", "SYNC"}, true},
        {"SYNC", true, {"RA", "SYNC"}, true},
        {"SYNC RFIN", true, {}, false},
    };
    for (const auto& c : cases) {
        links.clear();
        enumerator->ports.clear();
        dev->close();
        auto link = connect(c.tokens);
        EXPECT_EQ(dev->stop_repeat_loop(c.finish_cycle), c.result) << c.tokens;
        EXPECT_EQ(link->lines, c.sent) << c.tokens << " finish=" << c.finish_cycle;
    }
}

TEST_F(SerialDeviceTest, FinishCycleStopWaitsForItsOwnAcknowledgement)
{
    auto link = connect();
    dev->set_move_sync_sequence(9);
    link->respond = [](const std::string& l) {
        if (l.rfind("RSTOPC|", 0) == 0) {
            return Lines{"OK|RSTOPC|00000001", "noise", "OK|" + l};
        }
        return Lines{};
    };
    EXPECT_TRUE(dev->stop_repeat_loop(true, 1.0));
    EXPECT_EQ(link->lines, (Lines{"RSTOPC|0000000A"}));
    EXPECT_EQ(link->read_timeouts.front(), REPEAT_STOP_READ_TIMEOUT_S);
    EXPECT_EQ(link->current_timeout, PORT_READ_TIMEOUT_S);

    link->respond = [](const std::string& l) {
        return l.rfind("RSTOPC|", 0) == 0 ? Lines{"ERR|" + l} : Lines{};
    };
    EXPECT_FALSE(dev->send_repeat_stop_after_cycle_and_wait(1.0));
    EXPECT_EQ(dev->last_error(), "repeat finish-cycle failed");

    link->respond = nullptr;
    const double start = clock.now();
    EXPECT_FALSE(dev->send_repeat_stop_after_cycle_and_wait(0.5));
    EXPECT_EQ(dev->last_error(), "repeat finish-cycle timeout");
    EXPECT_NEAR(clock.now() - start, 0.5, 0.006);
    EXPECT_TRUE(dev->is_connected());
}

TEST_F(SerialDeviceTest, AbortDuringFinishCycleStopsAtOnceWithASync)
{
    auto link = connect();
    const std::string identity = ID + " " + ALL_TOKENS;
    link->respond = [identity](const std::string& l) { return answer_basics(identity, l); };
    int polls = 0;
    const double start = clock.now();
    EXPECT_TRUE(dev->send_repeat_stop_after_cycle_and_wait(5.0, [&] { return ++polls == 3; }));
    EXPECT_EQ(polls, 3);
    EXPECT_LT(clock.now() - start, 0.1);
    ASSERT_EQ(link->lines.size(), 3u);
    EXPECT_EQ(link->lines[0].rfind("RSTOPC|", 0), 0u);
    EXPECT_EQ(link->lines[1], "RSTOP");
    EXPECT_EQ(link->lines[2].rfind("SYNC|", 0), 0u);

    // An abort callback that throws counts as "no abort".
    link->respond = nullptr;
    EXPECT_FALSE(dev->send_repeat_stop_after_cycle_and_wait(
        0.1, []() -> bool { throw std::runtime_error("broken"); }));
    EXPECT_EQ(dev->last_error(), "repeat finish-cycle timeout");
}

// --- configuration store ----------------------------------------------------------------------

class DeviceConfigTest : public SerialDeviceTest {
protected:
    std::shared_ptr<FakeLink> connect_store(std::function<Lines(const std::string&)> store)
    {
        auto link = connect();
        const std::string identity = ID + " " + ALL_TOKENS;
        link->respond = [identity, store](const std::string& l) {
            auto basic = answer_basics(identity, l);
            return basic.empty() ? store(l) : basic;
        };
        return link;
    }
    const ordered_json config = ordered_json::parse(
        R"({"version":2,"profiles":[{"id":"default","name":"기본","mappings":{"f1":"m1"}}],"macros":[{"name":"한글 매크로","id":"m1"}]})");
};

TEST_F(DeviceConfigTest, OneLineAndChunkedRepliesDecodeToTheSameValue)
{
    const std::string payload = *encode_config_payload(config);
    ASSERT_GT(payload.size(), 2 * CONFIG_CHUNK_CHARS / 3);
    connect_store([&](const std::string& l) {
        return l == "GETCFG" ? Lines{"noise", "CFG|" + payload + " "} : Lines{};
    });
    const auto single = dev->read_device_config();
    ASSERT_TRUE(single) << dev->last_error();
    EXPECT_EQ(single->dump(), config.dump());

    links.clear();
    enumerator->ports.clear();
    dev->close();
    const std::size_t third = payload.size() / 3;
    connect_store([&](const std::string& l) {
        if (l != "GETCFG") {
            return Lines{};
        }
        return Lines{"CFGEND", // an end before any chunk is ignored
                     "CFGDATA|" + payload.substr(0, third),
                     "CFGDATA| " + payload.substr(third, third) + "\r",
                     "CFGDATA|" + payload.substr(2 * third), "CFGEND"};
    });
    const auto chunked = dev->read_device_config();
    ASSERT_TRUE(chunked) << dev->last_error();
    EXPECT_EQ(*chunked, *single);
    EXPECT_EQ((*chunked)["macros"][0]["name"], "한글 매크로");
}

TEST_F(DeviceConfigTest, ReadOutcomesAndTheirErrors)
{
    struct Case {
        Lines reply;
        bool value;
        std::string error; // "*": any non-empty text
    };
    const Case cases[] = {
        {{"CFGNONE"}, false, ""},
        {{"CFGEMPTY"}, false, ""},
        {{"CFGERR|flash read failed"}, false, "CFGERR|flash read failed"},
        {{"CFG|!!!!"}, false, "*"},
        {{"CFG|" + base64_encode("{broken")}, false, "*"},
        {{"CFGDATA|Zm9vY", "CFGEND"}, false, "*"},
        {{"unrelated"}, false, "device config read timeout"},
    };
    for (const auto& c : cases) {
        links.clear();
        enumerator->ports.clear();
        dev->close();
        connect_store([&](const std::string& l) { return l == "GETCFG" ? c.reply : Lines{}; });
        EXPECT_EQ(dev->read_device_config().has_value(), c.value) << c.reply.front();
        if (c.error == "*") {
            EXPECT_FALSE(dev->last_error().empty()) << c.reply.front();
        } else {
            EXPECT_EQ(dev->last_error(), c.error) << c.reply.front();
        }
        EXPECT_TRUE(dev->is_connected()) << "a failed read keeps the link: " << c.reply.front();
    }
}

TEST_F(DeviceConfigTest, ReadWithoutStorageSendsNothing)
{
    auto link = connect("SYNC RLOOP");
    EXPECT_FALSE(dev->read_device_config());
    EXPECT_TRUE(link->writes.empty());
    EXPECT_FALSE(dev->write_device_config(config));
    EXPECT_EQ(dev->last_error(), "device storage unsupported");
    EXPECT_FALSE(dev->clear_device_config());
    EXPECT_TRUE(link->writes.empty());
}

TEST_F(DeviceConfigTest, WriteAnnouncesLengthAndSends180CharacterChunks)
{
    ordered_json big = config;
    big["macros"][0]["description"] = std::string(200, 'x');
    const std::string payload = *encode_config_payload(big);
    ASSERT_GT(payload.size(), 2 * CONFIG_CHUNK_CHARS);
    ASSERT_LE(payload.size(), 3 * CONFIG_CHUNK_CHARS);
    auto link = connect_store([](const std::string& l) {
        return l == "CFGEND" ? Lines{"busy", "CFGOK"} : Lines{};
    });
    EXPECT_TRUE(dev->write_device_config(big)) << dev->last_error();
    ASSERT_EQ(link->lines.size(), 5u);
    EXPECT_EQ(link->lines[0], "SETCFG|" + std::to_string(payload.size()));
    EXPECT_EQ(link->lines[1], "CFGDATA|" + payload.substr(0, 180));
    EXPECT_EQ(link->lines[2], "CFGDATA|" + payload.substr(180, 180));
    EXPECT_EQ(link->lines[3], "CFGDATA|" + payload.substr(360));
    EXPECT_EQ(link->lines[4], "CFGEND");
    EXPECT_EQ(link->writes.size(), 5u) << "one write per line";
    EXPECT_EQ(link->read_timeouts.front(), CONFIG_WRITE_LINE_TIMEOUT_S);
}

TEST_F(DeviceConfigTest, WriteAndClearFailures)
{
    auto link = connect_store(
        [](const std::string& l) { return l == "CFGEND" ? Lines{"CFGERR|store full"} : Lines{}; });
    EXPECT_FALSE(dev->write_device_config(config));
    EXPECT_EQ(dev->last_error(), "CFGERR|store full");
    EXPECT_FALSE(dev->clear_device_config());
    EXPECT_EQ(link->lines.back(), "CFGEND");
    EXPECT_EQ(link->lines[link->lines.size() - 2], "SETCFG|0");

    link->respond = nullptr;
    EXPECT_FALSE(dev->clear_device_config());
    EXPECT_EQ(dev->last_error(), "device config clear timeout");
    EXPECT_FALSE(dev->write_device_config(config));
    EXPECT_EQ(dev->last_error(), "device config write timeout");
    EXPECT_TRUE(dev->is_connected());

    link->fail_write_after = 1; // SETCFG goes out, the first chunk does not
    EXPECT_FALSE(dev->write_device_config(config));
    EXPECT_FALSE(dev->is_connected()) << "a port failure mid-transfer drops the link";
    EXPECT_FALSE(dev->last_error().empty());
}

// A board that sends the stored payload in 180-character chunks and, on the reads `drops` names
// (counted from 0), leaves the third chunk out. A 400-character description makes that chunk
// fall inside the text, so what arrives is still valid JSON, only shorter.
class DroppedChunkTest : public DeviceConfigTest {
protected:
    void SetUp() override
    {
        DeviceConfigTest::SetUp();
        stored = config;
        stored["macros"][0]["description"] = std::string(400, 'x');
        payload = *encode_config_payload(stored);
        ASSERT_GT(payload.size(), 3 * CONFIG_CHUNK_CHARS);
    }
    std::shared_ptr<FakeLink> connect_dropping(std::vector<int> drops)
    {
        return connect_store([this, drops](const std::string& l) {
            if (l != "GETCFG") {
                return Lines{};
            }
            const bool drop = std::find(drops.begin(), drops.end(), reads) != drops.end();
            ++reads;
            Lines out;
            const auto chunks = split_config_chunks(payload);
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                if (!(drop && i == 2)) {
                    out.push_back("CFGDATA|" + chunks[i]);
                }
            }
            out.emplace_back("CFGEND");
            return out;
        });
    }
    ordered_json stored;
    std::string payload;
    int reads = 0;
};

TEST_F(DroppedChunkTest, APlainReadTakesTheShortenedText)
{
    // What the checked read guards against: one lost line decodes to a smaller, valid value.
    connect_dropping({0});
    const auto value = dev->read_device_config();
    ASSERT_TRUE(value) << dev->last_error();
    EXPECT_LT((*value)["macros"][0]["description"].get<std::string>().size(), 400u);
}

TEST_F(DroppedChunkTest, CheckedReadRefusesAnswersThatDiffer)
{
    for (const std::vector<int>& drops : {std::vector<int>{0}, std::vector<int>{1}}) {
        links.clear();
        enumerator->ports.clear();
        dev->close();
        reads = 0;
        auto link = connect_dropping(drops);
        EXPECT_FALSE(dev->read_device_config_checked()) << "dropped on read " << drops.front();
        EXPECT_EQ(dev->last_error(), CONFIG_READS_DIFFER_TEXT);
        EXPECT_EQ(count(link->lines, "GETCFG"), 2);
        EXPECT_TRUE(dev->is_connected());
    }
}

TEST_F(DroppedChunkTest, CheckedReadTakesTwoIdenticalAnswers)
{
    auto link = connect_dropping({});
    const auto value = dev->read_device_config_checked();
    ASSERT_TRUE(value) << dev->last_error();
    EXPECT_EQ(*value, stored);
    EXPECT_TRUE(dev->last_error().empty());
    EXPECT_EQ(count(link->lines, "GETCFG"), 2);
}

TEST_F(DeviceConfigTest, CheckedReadOutcomesWithoutContent)
{
    struct Case {
        std::vector<Lines> replies; // per GETCFG, the last one repeated
        std::string error;
        long getcfg; // GETCFG lines sent
    };
    const std::string payload = *encode_config_payload(config);
    const Case cases[] = {
        {{{"CFGNONE"}}, "", 2}, // nothing stored, twice: nothing
        {{{"CFGERR|flash read failed"}}, "CFGERR|flash read failed", 1}, // first failure ends it
        {{{"CFG|" + payload}, {"CFGERR|busy"}}, "CFGERR|busy", 2},
        {{{"CFG|" + payload}, {"CFGEMPTY"}}, std::string(CONFIG_READS_DIFFER_TEXT), 2},
        {{{"CFGEMPTY"}, {"CFG|" + payload}}, std::string(CONFIG_READS_DIFFER_TEXT), 2},
    };
    for (const auto& c : cases) {
        links.clear();
        enumerator->ports.clear();
        dev->close();
        std::size_t n = 0;
        auto link = connect_store([&](const std::string& l) {
            if (l != "GETCFG") {
                return Lines{};
            }
            return c.replies[std::min(n++, c.replies.size() - 1)];
        });
        EXPECT_FALSE(dev->read_device_config_checked()) << c.replies.front().front();
        EXPECT_EQ(dev->last_error(), c.error) << c.replies.front().front();
        EXPECT_EQ(count(link->lines, "GETCFG"), c.getcfg) << c.replies.front().front();
    }
}

TEST_F(DeviceConfigTest, WriteNeverStoresTheActiveProfile)
{
    ordered_json with_active = config;
    with_active["active_profile_id"] = "default";
    auto link = connect_store(
        [](const std::string& l) { return l == "CFGEND" ? Lines{"CFGOK"} : Lines{}; });
    ASSERT_TRUE(dev->write_device_config(with_active)) << dev->last_error();
    std::string sent;
    for (const auto& line : link->lines) {
        if (line.rfind("CFGDATA|", 0) == 0) {
            sent += line.substr(8);
        }
    }
    const auto stored = decode_config_payload(sent);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->contains("active_profile_id"));
    EXPECT_EQ(*stored, config) << "everything else is stored as given, in its order";
    EXPECT_EQ(link->lines.front(), "SETCFG|" + std::to_string(sent.size()));
}

TEST_F(DeviceConfigTest, StorageExchangesClearTheErrorOnlyOnceTheyHoldTheLink)
{
    auto link = connect_store(
        [](const std::string& l) { return l == "CFGEND" ? Lines{"CFGOK"} : Lines{}; });
    link->respond = nullptr;
    ASSERT_FALSE(dev->clear_device_config());
    const std::string failed = dev->last_error();
    ASSERT_EQ(failed, "device config clear timeout");

    // Another exchange holds the link while this one waits: the earlier error must stand until
    // the waiting exchange has the lock, so the first caller still reads its own failure.
    std::unique_lock<std::recursive_mutex> held(dev->lock());
    std::atomic<int> done{0};
    std::thread waiting([&] {
        (void)dev->write_device_config(config); // waits for the lock before anything else
        (void)dev->clear_device_config();
        (void)dev->read_device_config();
        done = 1;
    });
    for (int i = 0; i < 20 && done == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(dev->last_error(), failed);
    }
    held.unlock();
    waiting.join();
}

TEST_F(DeviceConfigTest, ClearSucceedsOnAcknowledgement)
{
    auto link = connect_store(
        [](const std::string& l) { return l == "CFGEND" ? Lines{"CFGOK"} : Lines{}; });
    EXPECT_TRUE(dev->clear_device_config()) << dev->last_error();
    EXPECT_EQ(link->lines, (Lines{"SETCFG|0", "CFGEND"}));
}

} // namespace
} // namespace qs::device
