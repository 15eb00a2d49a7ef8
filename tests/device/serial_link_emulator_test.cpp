// The whole link over real pseudo-terminals: termios port, SerialDevice and the board emulator,
// plus ptys that stay silent or babble. Real time runs here, so waits have wide margins.

#include "board_emulator/board_emulator.h"
#include "device/device_config.h"
#include "device/serial_device.h"
#include "fake_serial_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace qs::device {
namespace {

using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Elapsed seconds on the steady clock, which never runs backwards, so changing the system time
// during a run cannot distort the limits checked against it.
double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A pty pair whose far end either says nothing or keeps sending boot noise, never an identity.
class NoisyPty {
public:
    explicit NoisyPty(bool chatty)
    {
        char name[256] = {};
        // Opens both ends and writes the slave's path into name. On failure the descriptors stay
        // -1, the path stays empty and no thread starts, so the destructor has nothing to undo.
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        path_ = name;
        if (chatty) {
            // The thread works on this object through the captured pointer, so the object has to
            // stay in place until the destructor has joined it.
            thread_ = std::thread([this] {
                int n = 0;
                while (!stop_) {
                    const std::string noise =
                        "boot banner " + std::to_string(n++) + " \xff\xfe KESTREL? no\r\n";
                    (void)!::write(master_, noise.data(), noise.size());
                    char sink[256];
                    // Non-blocking mode lets the read below drain whatever the device sent without
                    // stalling when there is nothing. The flag stays set, so from the second round
                    // on a full buffer makes the write fail and that noise is dropped instead of
                    // hanging the thread.
                    const int flags = fcntl(master_, F_GETFL);
                    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
                    (void)!::read(master_, sink, sizeof sink);
                    // This pause also bounds how long the destructor normally waits for the thread
                    // to see the stop flag.
                    std::this_thread::sleep_for(std::chrono::milliseconds(15));
                }
            });
        }
    }
    // The thread is joined before the descriptors are closed. Closed first, the master's number
    // could be reused by another open while the thread still writes to it.
    ~NoisyPty()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        // Both descriptors come from one openpty call, so testing the master covers the slave too.
        if (master_ >= 0) {
            ::close(master_);
            ::close(slave_);
        }
    }
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    // Held open for the object's whole life. On Linux a master whose slave side is closed
    // everywhere reports an I/O error, which would happen as soon as the device gave up on this
    // port.
    int slave_ = -1;
    std::string path_;
    // Atomic because the destructor sets it while the noise thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Holds one board, one device and the list of ports the device can see. Tests either call
// connect_board for a link that is ready, or start_board and make_device separately when the
// search for the port is itself under test.
class SerialLinkTest : public ::testing::Test {
protected:
    void start_board(emu::EmulatorOptions options = {})
    {
        board = std::make_unique<emu::BoardEmulator>(std::move(options));
        ASSERT_TRUE(board->start()) << board->last_error();
        // The entry has a path but no USB ids or description, so nothing about the board's kind
        // can be learned from it. IdentityTokensSetTheFeatureFlags depends on this.
        enumerator->ports.push_back(PortInfo{board->port_path(), {}, {}, "", "", ""});
    }
    std::unique_ptr<SerialDevice> make_device()
    {
        SerialDeviceDeps deps;
        deps.enumerator = enumerator;
        return std::make_unique<SerialDevice>(std::move(deps));
    }
    // Connects straight to the known path, so no other port is tried and tests avoid the cost of a
    // search.
    void connect_board(emu::EmulatorOptions options = {})
    {
        start_board(std::move(options));
        dev = make_device();
        ASSERT_TRUE(dev->connect_port(board->port_path())) << dev->last_error();
        // Drops the lines of the handshake, so a test's log holds only what it sent itself. The
        // check for an empty log after a refused repeat loop needs this.
        board->clear_log();
    }
    // Compares whole lines: "SYNC" does not match "SYNC|00000000", which lets tests tell the two
    // forms of the request apart.
    bool logged(const std::string& line) const
    {
        for (const auto& l : board->command_log()) {
            if (l.line == line) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<test::FakeEnumerator> enumerator = std::make_shared<test::FakeEnumerator>();
    std::unique_ptr<emu::BoardEmulator> board;
    // Declared after the board and so destroyed before it: the device lets go of its port while
    // the far end still exists.
    std::unique_ptr<SerialDevice> dev;
};

TEST_F(SerialLinkTest, BoardFoundAfterSilentAndChattyPortsInTrialOrder)
{
    NoisyPty silent(false);
    NoisyPty chatty(true);
    // Both noise ports look like known boards, so they are tried first; the emulator has no
    // metadata and comes last.
    enumerator->ports.push_back(PortInfo{silent.path(), 0x2341, 0x8036, "", "", ""});
    enumerator->ports.push_back(PortInfo{chatty.path(), {}, {}, "Arduino Micro", "", ""});
    start_board();
    dev = make_device();
    // The elapsed time is what proves that both noise ports were tried first and given their full
    // wait. The expected sum is 4.29 + 2.85 + 1.05 = 8.19 s, and the limit below is 8.15 s, so
    // finding the board any earlier fails the test.
    const auto start = Clock::now();
    ASSERT_TRUE(dev->auto_connect()) << dev->last_error();
    EXPECT_EQ(dev->port(), board->port_path());
    EXPECT_EQ(dev->identity(), board->identity_line());
    // The two failed trials must leave no error text behind once a later port succeeds.
    EXPECT_EQ(dev->last_error(), "");
    // Silent: 1.05 + 2 × 1.62 s; chatty: 1.05 s + the 1.8 s deadline; the board: 1.05 s.
    EXPECT_GT(seconds_since(start), 4.3 + 2.85 + 1.0);
    EXPECT_TRUE(dev->fast_move_supported());
    EXPECT_TRUE(dev->uses_device_storage());
    EXPECT_TRUE(dev->release_all()) << dev->last_error();
}

// The emulator presents its kind through its port, as hardware does, so a Wicket with storage
// is a Wicket ("A") and not taken for a Corvid because it stores.
TEST_F(SerialLinkTest, TheKindComesFromTheEmulatorsPortDescription)
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir_template[] = "/tmp/qs-kind-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::filesystem::path dir = dir_template;
    struct Case {
        char kind;
        std::string tokens;
    };
    // The last two cases send the same tokens and differ only in kind, so the tokens alone cannot
    // give the right answer for both. The first has a storage token that would otherwise point to
    // "R".
    for (const Case& c : {Case{'A', "SYNC STORE"}, Case{'A', "SYNC"}, Case{'R', "SYNC"}}) {
        SCOPED_TRACE(std::string(1, c.kind) + " " + c.tokens);
        emu::EmulatorOptions options;
        options.kind = c.kind;
        options.feature_tokens = c.tokens;
        options.link_path = (dir / "board").string();
        board = std::make_unique<emu::BoardEmulator>(std::move(options));
        ASSERT_TRUE(board->start()) << board->last_error();
        SerialDeviceDeps deps;
        // The fixture's fake enumerator is not used here, since its handmade entries carry no
        // description and this test needs the one belonging to the emulator's port.
        deps.enumerator = qs::device::with_extra_ports(nullptr, {board->port_path()});
        dev = std::make_unique<SerialDevice>(std::move(deps));
        ASSERT_TRUE(dev->auto_connect()) << dev->last_error();
        EXPECT_EQ(dev->connected_device_type(), std::string(1, c.kind));
        // The device goes before its board, and both go before the next round, which uses the same
        // link path again.
        dev.reset();
        board.reset();
    }
    std::filesystem::remove_all(dir);
}

TEST_F(SerialLinkTest, IdentityTokensSetTheFeatureFlags)
{
    emu::EmulatorOptions options;
    // Each token implies more than it names: SYNCID also turns on plain sync, RFINACK also turns
    // on the finish-cycle stop, and STORE also turns on selective passthrough.
    options.feature_tokens = "SYNCID RFINACK STORE";
    connect_board(options);
    const auto f = dev->features();
    EXPECT_TRUE(f.move_sync_supported);
    EXPECT_TRUE(f.move_sync_id_supported);
    EXPECT_TRUE(f.repeat_finish_cycle_supported);
    EXPECT_TRUE(f.repeat_finish_ack_supported);
    EXPECT_TRUE(f.device_storage_supported);
    EXPECT_TRUE(f.selective_passthrough_supported);
    // Finish support does not imply loop support: without their own tokens these three stay off.
    EXPECT_FALSE(f.repeat_loop_supported);
    EXPECT_FALSE(f.fast_move_supported);
    EXPECT_FALSE(f.firmware_mouse_jiggle_supported);
    EXPECT_EQ(dev->connected_device_type(), "R") << "no USB metadata: STORE means Corvid";
}

TEST_F(SerialLinkTest, SyncWithIdsWrapsAndToleratesJunk)
{
    connect_board();
    // The next request uses the value after this one, so the 32-bit counter wraps from FFFFFFFF to
    // 00000000, and the release that follows uses 00000001.
    dev->set_move_sync_sequence(0xFFFFFFFFu);
    // The junk contains the text of a good reply, but behind garbage on the same line. A reader
    // that searched for "OK|SYNC" anywhere in a line would take it as the answer.
    board->set_junk_before_replies("\xff\xfe garbage OK|SYNC\n");
    EXPECT_TRUE(dev->send_lines_and_wait_sync({"KD|a", "KU|a"})) << dev->last_error();
    EXPECT_TRUE(logged("SYNC|00000000"));
    EXPECT_TRUE(dev->release_all()) << dev->last_error();
    EXPECT_TRUE(logged("SYNC|00000001"));
    EXPECT_TRUE(board->held_keys().empty());
}

TEST_F(SerialLinkTest, SyncWithoutIdsOnAPlainBoard)
{
    emu::EmulatorOptions options;
    // Without the SYNCID token the request has to go out bare, which the exact match on "SYNC"
    // confirms.
    options.feature_tokens = "SYNC";
    connect_board(options);
    EXPECT_TRUE(dev->send_lines_and_wait_sync({"KD|shift"})) << dev->last_error();
    EXPECT_TRUE(logged("SYNC"));
    // The batch only presses the key, so it is still held after the sync and release_all has
    // something to let go.
    EXPECT_EQ(board->held_keys(), std::set<std::string>{"shift"});
    EXPECT_TRUE(dev->release_all());
    EXPECT_TRUE(board->held_keys().empty());
}

TEST_F(SerialLinkTest, SyncFailureAndTimeoutKeepTheLinkOpen)
{
    connect_board();
    board->set_error_replies(true);
    EXPECT_FALSE(dev->release_all());
    EXPECT_EQ(dev->last_error(), "output sync failed");
    board->set_error_replies(false);
    // Replies are now missing instead of negative, so the same call has to end by its time-out and
    // report a different error.
    board->set_sync_replies(false);
    const auto start = Clock::now();
    EXPECT_FALSE(dev->release_all());
    const double took = seconds_since(start);
    EXPECT_EQ(dev->last_error(), "output sync timeout");
    // The window is 3.2 to 5.25 s: just under the 3.25 s wait on one side, and two seconds of
    // slack for a busy machine on the other.
    EXPECT_GE(took, 3.2);
    EXPECT_LT(took, 3.25 + 2.0);
    EXPECT_TRUE(dev->is_connected());
    board->set_sync_replies(true);
    EXPECT_TRUE(dev->release_all()) << "the late reply of the failed exchange is not mistaken";
}

TEST_F(SerialLinkTest, OtherWritersNeverGetBetweenABatchAndItsSync)
{
    connect_board();
    std::atomic<bool> stop{false};
    std::thread typist([&] {
        while (!stop) {
            dev->send_key_event("x", true);
            dev->send_key_event("x", false);
            // Paced like fast typing, so the board's queue (1 ms per report) never grows long.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    std::vector<std::string> batch;
    // Gives KP|0 to KP|9 twice over. The first line therefore appears again at position 10, which
    // the search through the log has to allow for.
    for (int i = 0; i < 20; ++i) {
        batch.push_back("KP|" + std::to_string(i % 10));
    }
    int confirmed = 0;
    for (int round = 0; round < 30; ++round) {
        confirmed += dev->send_lines_and_wait_sync(batch) ? 1 : 0;
    }
    // The typist is joined before any assertion, since leaving the test with a joinable thread
    // would terminate the whole program.
    stop = true;
    typist.join();
    EXPECT_EQ(confirmed, 30) << dev->last_error();

    // In the board's log every batch must be whole and directly followed by its sync request.
    const auto log = board->command_log();
    int batches = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        // The typist sends only "x" events, so this line can come only from a batch.
        if (log[i].line != batch.front()) {
            continue;
        }
        // Leaves room for the batch and the sync line after it: with 20 lines starting at 0, the
        // log needs at least 21 entries, so reading entry 20 below stays in range.
        ASSERT_LE(i + batch.size(), log.size() - 1);
        for (std::size_t k = 0; k < batch.size(); ++k) {
            ASSERT_EQ(log[i + k].line, batch[k]) << "batch " << batches << " split at " << k;
        }
        EXPECT_EQ(log[i + batch.size()].line.rfind("SYNC|", 0), 0u);
        ++batches;
        // Moves to the sync line, and the loop's own step goes past it. Without the jump, the
        // second KP|0 inside the batch would be taken for the start of another one.
        i += batch.size();
    }
    EXPECT_EQ(batches, 30);
    EXPECT_TRUE(dev->release_all());
    EXPECT_TRUE(board->held_keys().empty());
}

TEST_F(SerialLinkTest, UnplugWhileWaitingEndsTheExchangeAndClosesTheLink)
{
    connect_board();
    board->set_sync_replies(false);
    const auto start = Clock::now();
    // The call blocks while it waits for the reply, so it runs on its own thread and this one is
    // free to pull the plug.
    auto pending = std::async(std::launch::async, [&] { return dev->release_all(); });
    // Gives the call time to send its lines and begin waiting, so the loss hits a wait in progress
    // and not the write.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    board->unplug();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(pending.get());
    EXPECT_LT(seconds_since(start), 3.0) << "the loss ends the wait before its time-out";
    EXPECT_FALSE(dev->is_connected());
    EXPECT_EQ(dev->port(), "");
    EXPECT_FALSE(dev->last_error().empty());
    // The lock is free again and later calls fail at once.
    EXPECT_FALSE(dev->send_key_event("a", true));
    EXPECT_EQ(dev->connected_device_type(), "");
}

TEST_F(SerialLinkTest, UnplugNoticedByTheNextWrite)
{
    connect_board();
    board->unplug();
    bool failed = false;
    // The loss need not show on the very first write, so up to 50 are allowed, and the loop ends
    // at the first that fails.
    for (int i = 0; i < 50 && !failed; ++i) {
        failed = !dev->send_line("KP|a", true);
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(dev->is_connected());
    EXPECT_FALSE(dev->last_error().empty());
}

TEST_F(SerialLinkTest, RepeatLoopRefusesFortyOneLinesAndStopsOnAbort)
{
    connect_board();
    // The log must stay empty afterwards: the list is refused as a whole before any of it reaches
    // the board.
    EXPECT_FALSE(dev->start_repeat_loop(std::vector<std::string>(41, "KP|a")));
    EXPECT_TRUE(board->command_log().empty());

    ASSERT_TRUE(dev->start_repeat_loop({"KD|b", "WT|200", "KU|b", "WT|200"}));
    ASSERT_TRUE(board->wait_for_line("RSTART", 2.0));
    // The start line can be in the log before the loop counts as running, so this polls for up to
    // 100 × 10 ms, about one second.
    for (int i = 0; i < 100 && !board->repeat_loop_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(board->repeat_loop_running());

    // The cycle is long; asking for an abort while the board finishes it stops the loop at once.
    const auto start = Clock::now();
    std::atomic<int> polls{0};
    // The callback answers false ten times and true from the eleventh call on. The stop thus
    // begins as a wait for the cycle's end, with 5 s allowed, and turns into an abort, well inside
    // the 2 s limit.
    EXPECT_TRUE(dev->stop_repeat_loop(true, 5.0, [&] { return ++polls > 10; }))
        << dev->last_error();
    EXPECT_LT(seconds_since(start), 2.0);
    EXPECT_TRUE(logged("RSTOP"));
    EXPECT_FALSE(board->repeat_loop_running());
    // An abort can fall between KD|b and KU|b and leave the key down, so it is released explicitly
    // before the check.
    EXPECT_TRUE(dev->release_all());
    EXPECT_TRUE(board->held_keys().empty());
}

TEST_F(SerialLinkTest, FinishCycleStopIsAcknowledged)
{
    connect_board();
    ASSERT_TRUE(dev->start_repeat_loop({"KP|c", "WT|30"}));
    ASSERT_TRUE(board->wait_for_line("RSTART", 2.0));
    // With a wait of 30 ms in each cycle, this lets the loop repeat before it is asked to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_TRUE(dev->stop_repeat_loop(true, 3.0)) << dev->last_error();
    EXPECT_FALSE(board->repeat_loop_running());
    // No release_all comes first: a cycle that was played to its end must leave nothing held by
    // itself.
    EXPECT_TRUE(board->held_keys().empty());
}

class SerialStoreTest : public SerialLinkTest {
protected:
    // A configuration whose payload needs three chunks, with Korean names.
    ordered_json korean_config() const
    {
        ordered_json raw = ordered_json::parse(
            R"({"version":2,"active_profile_id":"default","profiles":[{"id":"default","name":"기본","mappings":{"f1":"m1"}}],"macros":[{"name":"한글 매크로","id":"m1","on_press":[{"action_type":"key_tap","key":"a"}]}]})");
        raw["macros"][0]["description"] = "설명 " + std::string(150, 'x');
        return raw;
    }
};

TEST_F(SerialStoreTest, KoreanConfigurationRoundTripsInChunks)
{
    connect_board();
    const auto raw = korean_config();
    EXPECT_FALSE(dev->read_device_config());
    EXPECT_EQ(dev->last_error(), "") << "an empty store is not an error";

    const auto content = device_config_content(raw);
    ASSERT_TRUE(dev->write_device_config(content)) << dev->last_error();
    const std::string payload = *encode_config_payload(content);
    // Guards the test's own data: 360 characters would still fit in two chunks, so a shorter
    // configuration would no longer test three.
    ASSERT_GT(payload.size(), 360u);
    EXPECT_EQ(board->stored_config(), payload);
    std::vector<std::size_t> chunk_sizes;
    for (const auto& l : board->command_log()) {
        if (l.line.rfind("CFGDATA|", 0) == 0) {
            // Takes off the 8 characters of "CFGDATA|" to leave the chunk's own length.
            chunk_sizes.push_back(l.line.size() - 8);
        }
    }
    // Division rounded up: 361 characters give 540 / 180 = 3 chunks, while 360 give 539 / 180 = 2.
    ASSERT_EQ(chunk_sizes.size(), (payload.size() + 179) / 180);
    EXPECT_EQ(chunk_sizes[0], 180u);
    EXPECT_TRUE(logged("SETCFG|" + std::to_string(payload.size())));

    const auto back = dev->read_device_config();
    ASSERT_TRUE(back) << dev->last_error();
    // Comparing the dumps also checks the order of the keys, which ordered_json preserves.
    EXPECT_EQ(back->dump(), content.dump());
    EXPECT_EQ((*back)["macros"][0]["name"], "한글 매크로");
    EXPECT_EQ(device_config_fingerprint(*back), device_config_fingerprint(raw));

    ASSERT_TRUE(dev->clear_device_config()) << dev->last_error();
    EXPECT_FALSE(board->stored_config());
    EXPECT_FALSE(dev->read_device_config());
    EXPECT_EQ(dev->last_error(), "");
}

TEST_F(SerialStoreTest, SingleLineReplyReadsTheSameAsChunks)
{
    emu::EmulatorOptions options;
    // Only the board's answer to a read changes form, so the result has to equal what was written,
    // whichever form carried it.
    options.config_single_line = true;
    connect_board(options);
    const auto content = device_config_content(korean_config());
    ASSERT_TRUE(dev->write_device_config(content)) << dev->last_error();
    const auto back = dev->read_device_config();
    ASSERT_TRUE(back) << dev->last_error();
    EXPECT_EQ(*back, content);
}

TEST_F(SerialStoreTest, BoardErrorsAreReportedWholeAndKeepTheLink)
{
    connect_board();
    board->set_error_replies(true);
    EXPECT_FALSE(dev->read_device_config());
    // A prefix test: the error text keeps the board's whole line, including its CFGERR marker.
    EXPECT_EQ(dev->last_error().rfind("CFGERR|", 0), 0u) << dev->last_error();
    EXPECT_FALSE(dev->write_device_config(ordered_json::object()));
    EXPECT_EQ(dev->last_error().rfind("CFGERR|", 0), 0u) << dev->last_error();
    EXPECT_TRUE(dev->is_connected());
}

TEST_F(SerialStoreTest, UndecodableStoredPayloadKeepsTheLinkOpen)
{
    // The process id and the test name keep test processes that run side by side out of each
    // other's files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("qs-store-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // The two values fail at different steps: the first cannot be decoded, the second decodes but
    // is not valid JSON.
    for (const std::string stored : {"%%%%", "e2Jyb2tlbg=="}) { // not Base64; "{broken"
        {
            // The inner block closes the stream, so the text is in the file before the emulator is
            // given its path.
            std::ofstream(dir / "store.txt", std::ios::trunc) << stored;
        }
        emu::EmulatorOptions options;
        options.store_file = dir / "store.txt";
        connect_board(options);
        EXPECT_FALSE(dev->read_device_config()) << stored;
        EXPECT_FALSE(dev->last_error().empty()) << stored;
        EXPECT_TRUE(dev->is_connected()) << stored;
        EXPECT_TRUE(dev->release_all()) << "the link still works after " << stored;
        dev.reset();
        board.reset();
        // start_board adds an entry each round, so the old board's port has to be removed.
        enumerator->ports.clear();
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace qs::device
