// The emulator over a real pseudo-terminal, driven the way the PC side drives a board.

#include "board_emulator/board_emulator.h"
#include "board_emulator/pc_port.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qs::emu {
namespace {

class RecordingSink final : public HidSink {
public:
    void key(const std::string& k, bool down) override { add(k + (down ? "+" : "-")); }
    void button(char b, bool down) override { add(std::string(1, b) + (down ? "+" : "-")); }
    void wheel(int steps) override { add("wheel " + std::to_string(steps)); }
    void move(int dx, int dy) override
    {
        add("move " + std::to_string(dx) + " " + std::to_string(dy));
    }

    std::vector<std::string> names() const
    {
        std::lock_guard lk(mutex_);
        std::vector<std::string> out;
        for (const auto& e : events_) {
            out.push_back(e.second);
        }
        return out;
    }
    std::optional<double> time_of(const std::string& what) const
    {
        std::lock_guard lk(mutex_);
        for (const auto& e : events_) {
            if (e.second == what) {
                return e.first;
            }
        }
        return std::nullopt;
    }
    int count(const std::string& what) const
    {
        std::lock_guard lk(mutex_);
        int n = 0;
        for (const auto& e : events_) {
            n += e.second == what ? 1 : 0;
        }
        return n;
    }

private:
    void add(std::string what)
    {
        std::lock_guard lk(mutex_);
        events_.emplace_back(now(), std::move(what));
    }
    mutable std::mutex mutex_;
    std::vector<std::pair<double, std::string>> events_;
};

// Generous: the machine may be busy with other builds.
constexpr double kReply = 5.0;

class BoardOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qs-emu-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        options_.link_path = (dir_ / "board").string();
        options_.store_file = dir_ / "store" / "config.txt";
    }
    void TearDown() override
    {
        board_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    BoardEmulator& start_board()
    {
        board_ = std::make_unique<BoardEmulator>(options_);
        board_->set_hid_sink(&sink_);
        EXPECT_TRUE(board_->start()) << board_->last_error();
        return *board_;
    }

    std::filesystem::path dir_;
    EmulatorOptions options_;
    RecordingSink sink_;
    std::unique_ptr<BoardEmulator> board_;
};

TEST_F(BoardOverPty, AnswersIdentifyWithKindAndTokensThroughTheLink)
{
    struct Case {
        std::string tokens;
        char kind;
    };
    for (const Case& c : {Case{"SYNC RLOOP", 'A'}, Case{"SYNCID RFINACK STORE NATIVEPASS", 'R'}}) {
        options_.feature_tokens = c.tokens;
        options_.kind = c.kind;
        BoardEmulator& board = start_board();
        EXPECT_EQ(board.port_path(), options_.link_path);
        EXPECT_EQ(std::filesystem::read_symlink(options_.link_path).string(), board.slave_path());

        PcPort pc(board.port_path());
        ASSERT_TRUE(pc.is_open());
        ASSERT_TRUE(pc.write("IDENTIFY\n"));
        const auto line = pc.read_line(kReply);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->rfind("KESTREL_QUILL_STREAM_V1", 0), 0u) << *line;
        EXPECT_NE(line->find(std::string("|") + c.kind + "|"), std::string::npos) << *line;
        EXPECT_NE(line->find(c.tokens), std::string::npos) << *line;
        board.stop();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(options_.link_path)));
    }
}

TEST_F(BoardOverPty, RunsLinesInOrderWithTheWaitBetween)
{
    BoardEmulator& board = start_board();
    PcPort pc(board.port_path());
    const double sent = now();
    ASSERT_TRUE(pc.write("KP|a\nWT|150\nKP|b\nMV|-5|7\nSYNC|00000001\n"));
    const auto replied = pc.wait_for("OK|SYNC|00000001", kReply);
    ASSERT_TRUE(replied.has_value());

    EXPECT_EQ(sink_.names(), (std::vector<std::string>{"a+", "a-", "b+", "b-", "move -5 7"}));
    ASSERT_TRUE(sink_.time_of("a-") && sink_.time_of("b+"));
    // A wait may run late on a busy machine but never short.
    EXPECT_GE(*sink_.time_of("b+") - *sink_.time_of("a-"), 0.150 - 0.002);
    EXPECT_GE(*replied - sent, 0.150);
    EXPECT_EQ(board.pointer_x(), -5);

    const auto log = board.command_log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[2].line, "KP|b");
    EXPECT_GE(log[2].t - log[1].t, 0.150 - 0.002);
}

// The link presents the kind as a real port would: a description with the board's USB ids
// beside it, present exactly as long as the link.
TEST_F(BoardOverPty, TheLinkCarriesAPortDescriptionOfItsKind)
{
    for (const char kind : {'A', 'R'}) {
        options_.kind = kind;
        BoardEmulator& board = start_board();
        const std::filesystem::path description = options_.link_path + ".port";
        std::ifstream in(description);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, port_description(kind));
        EXPECT_NE(text.find(kind == 'A' ? "vid=2341" : "vid=2E8A"), std::string::npos) << text;
        board.stop();
        EXPECT_FALSE(std::filesystem::exists(description));
    }
}

// With --log and --hid both on, the printed record is the order the board worked in: a line,
// then the reports it made, then the next line.
TEST_F(BoardOverPty, ObserverAndSinkSeeLinesAndReportsInTheOrderCarriedOut)
{
    options_.report_interval_ms = 0; // everything in one run of the executor
    std::mutex mutex;
    std::vector<std::string> record;
    class OrderSink final : public HidSink {
    public:
        OrderSink(std::mutex& m, std::vector<std::string>& r) : m_(m), r_(r) {}
        void key(const std::string& k, bool down) override { add(k + (down ? "+" : "-")); }
        void button(char b, bool down) override { add(std::string(1, b) + (down ? "+" : "-")); }
        void wheel(int steps) override { add("wheel " + std::to_string(steps)); }
        void move(int dx, int dy) override
        {
            add("move " + std::to_string(dx) + " " + std::to_string(dy));
        }

    private:
        void add(std::string what)
        {
            std::lock_guard lk(m_);
            r_.push_back(std::move(what));
        }
        std::mutex& m_;
        std::vector<std::string>& r_;
    } sink(mutex, record);
    board_ = std::make_unique<BoardEmulator>(options_);
    board_->set_hid_sink(&sink);
    board_->set_line_observer([&](const LoggedLine& e) {
        std::lock_guard lk(mutex);
        record.push_back("line " + e.line);
    });
    ASSERT_TRUE(board_->start()) << board_->last_error();
    PcPort pc(board_->port_path());
    ASSERT_TRUE(pc.write("KP|a\nMC|L\nKP|b\nSYNC|00000002\n"));
    ASSERT_TRUE(pc.wait_for("OK|SYNC|00000002", kReply).has_value());
    board_->stop();
    std::lock_guard lk(mutex);
    EXPECT_EQ(record, (std::vector<std::string>{"line KP|a", "a+", "a-", "line MC|L", "L+", "L-",
                                                "line KP|b", "b+", "b-", "line SYNC|00000002"}));
}

// Names and numbers a real board has no meaning for are ignored, and later lines still run.
TEST_F(BoardOverPty, IgnoresWhatARealBoardRejects)
{
    BoardEmulator& board = start_board();
    PcPort pc(board.port_path());
    ASSERT_TRUE(pc.write("KP|A\nKP|!\nKP|num 12\nKP| a\nWT|+5\nWT| 5\nMV|+1|1\nWH|1 \nMV|2|-3\n"
                         "KP|z\nSYNC|00000003\n"));
    ASSERT_TRUE(pc.wait_for("OK|SYNC|00000003", kReply).has_value());
    EXPECT_EQ(sink_.names(), (std::vector<std::string>{"wheel 1", "move 2 -3", "z+", "z-"}));
    std::vector<std::string> ignored;
    for (const auto& e : board.command_log()) {
        if (!e.note.empty()) {
            ignored.push_back(e.line);
        }
    }
    // "WH|1 " reaches the board with its blank cut off, as any line's ends are.
    EXPECT_EQ(ignored, (std::vector<std::string>{"KP|A", "KP|!", "KP|num 12", "KP| a", "WT|+5",
                                                 "WT| 5", "MV|+1|1"}));
}

TEST_F(BoardOverPty, KeepsHeldStateUntilReleased)
{
    BoardEmulator& board = start_board();
    PcPort pc(board.port_path());
    ASSERT_TRUE(pc.write("KD|ctrl\nKD|page up\nMD|L\nSYNC\n"));
    ASSERT_TRUE(pc.wait_for("OK|SYNC", kReply));
    EXPECT_EQ(board.held_keys(), (std::set<std::string>{"ctrl", "page up"}));
    EXPECT_EQ(board.held_buttons(), std::set<char>{'L'});

    ASSERT_TRUE(pc.write("KU|page up\nSYNC\n"));
    ASSERT_TRUE(pc.wait_for("OK|SYNC", kReply));
    EXPECT_EQ(board.held_keys(), std::set<std::string>{"ctrl"});

    ASSERT_TRUE(pc.write("RA\nSYNC\n"));
    ASSERT_TRUE(pc.wait_for("OK|SYNC", kReply));
    EXPECT_TRUE(board.held_keys().empty());
    EXPECT_TRUE(board.held_buttons().empty());
    EXPECT_EQ(sink_.count("ctrl-"), 1);
    EXPECT_EQ(sink_.count("L-"), 1);
}

TEST_F(BoardOverPty, RepeatLoopStartsAndStopsAfterItsCycle)
{
    BoardEmulator& board = start_board();
    PcPort pc(board.port_path());
    ASSERT_TRUE(pc.write("RCLR\nRACT|KD|shift\nRACT|KP|x\nRACT|WT|40\nRACT|KU|shift\nRSTART\n"));
    const double deadline = now() + kReply;
    while (sink_.count("x+") < 3 && now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(sink_.count("x+"), 3);
    EXPECT_TRUE(board.repeat_loop_running());

    ASSERT_TRUE(pc.write("RSTOPC|0000ABCD\n"));
    ASSERT_TRUE(pc.wait_for("OK|RSTOPC|0000ABCD", kReply));
    EXPECT_FALSE(board.repeat_loop_running());
    EXPECT_TRUE(board.held_keys().empty()) << "stopped in the middle of a cycle";
    EXPECT_EQ(sink_.count("shift+"), sink_.count("shift-"));
    const int taps = sink_.count("x+");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(sink_.count("x+"), taps) << "still looping after the acknowledgement";

    // Restarted, then stopped at once: the sync comes back without waiting for the cycle.
    ASSERT_TRUE(pc.write("RSTART\nRSTOP\nSYNC\n"));
    ASSERT_TRUE(pc.wait_for("OK|SYNC", kReply));
    EXPECT_FALSE(board.repeat_loop_running());
}

TEST_F(BoardOverPty, StoreSurvivesARestartAndCanBeCleared)
{
    // A payload of 361 characters goes out as 180 + 180 + 1, as the application sends it.
    std::string payload;
    for (int i = 0; i < 361; ++i) {
        payload += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64];
    }
    {
        BoardEmulator& board = start_board();
        PcPort pc(board.port_path());
        ASSERT_TRUE(pc.write("SETCFG|361\nCFGDATA|" + payload.substr(0, 180) + "\nCFGDATA|" +
                             payload.substr(180, 180) + "\nCFGDATA|" + payload.substr(360) +
                             "\nCFGEND\n"));
        ASSERT_TRUE(pc.wait_for("CFGOK", kReply));
        EXPECT_EQ(board.stored_config(), payload);
        board.stop();
    }
    {
        BoardEmulator& board = start_board();
        EXPECT_EQ(board.stored_config(), payload);
        PcPort pc(board.port_path());
        ASSERT_TRUE(pc.write("GETCFG\n"));
        std::string read_back;
        bool ended = false;
        while (const auto line = pc.read_line(kReply)) {
            if (*line == "CFGEND") {
                ended = true;
                break;
            }
            ASSERT_EQ(line->rfind("CFGDATA|", 0), 0u) << *line;
            read_back += line->substr(8);
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(read_back, payload);

        ASSERT_TRUE(pc.write("SETCFG|0\nCFGEND\n"));
        ASSERT_TRUE(pc.wait_for("CFGOK", kReply));
        board.stop();
    }
    EXPECT_FALSE(std::filesystem::exists(options_.store_file));
    {
        BoardEmulator& board = start_board();
        EXPECT_FALSE(board.stored_config().has_value());
        PcPort pc(board.port_path());
        ASSERT_TRUE(pc.write("GETCFG\n"));
        EXPECT_EQ(pc.read_line(kReply), "CFGNONE");
    }
}

TEST_F(BoardOverPty, FailedStoreWriteKeepsTheOldPayload)
{
    options_.store_file = dir_ / "store.txt";
    BoardEmulator& board = start_board();
    PcPort pc(board.port_path());
    ASSERT_TRUE(pc.write("SETCFG|3\nCFGDATA|old\nCFGEND\n"));
    ASSERT_TRUE(pc.wait_for("CFGOK", kReply));
    // A folder where the temporary file should go makes the write fail.
    std::filesystem::create_directory(options_.store_file.string() + ".tmp-" +
                                      std::to_string(::getpid()));
    ASSERT_TRUE(pc.write("SETCFG|3\nCFGDATA|new\nCFGEND\n"));
    ASSERT_TRUE(pc.wait_for("CFGERR|store write failed", kReply));
    EXPECT_EQ(board.stored_config(), "old");
    board.stop();
    board.start();
    EXPECT_EQ(board.stored_config(), "old");
}

TEST_F(BoardOverPty, FaultKnobsShapeTheReplies)
{
    BoardEmulator& board = start_board();
    PcPort pc(board.port_path());

    board.set_silent(true);
    ASSERT_TRUE(pc.write("IDENTIFY\nKD|a\nSYNC\n"));
    EXPECT_FALSE(pc.read_line(0.4).has_value());
    board.send_raw("boot banner\n");
    EXPECT_EQ(pc.read_line(kReply), "boot banner");
    EXPECT_TRUE(board.wait_for_line("SYNC", kReply)) << "a silent board still works";
    EXPECT_EQ(board.held_keys(), std::set<std::string>{"a"});
    board.set_silent(false);

    board.set_sync_replies(false);
    ASSERT_TRUE(pc.write("SYNC|00000002\nIDENTIFY\n"));
    const auto first = pc.read_line(kReply);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->rfind("KESTREL_QUILL_STREAM_V1", 0), 0u) << "only the sync is withheld";
    EXPECT_FALSE(pc.read_line(0.3).has_value());
    board.set_sync_replies(true);

    board.set_error_replies(true);
    ASSERT_TRUE(pc.write("SYNC|00000003\nRSTOPC|00000004\nGETCFG\nSETCFG|1\nCFGDATA|x\nCFGEND\n"));
    EXPECT_EQ(pc.read_line(kReply), "ERR|SYNC|00000003");
    EXPECT_EQ(pc.read_line(kReply), "ERR|RSTOPC|00000004");
    EXPECT_EQ(pc.read_line(kReply), "CFGERR|storage unavailable");
    EXPECT_EQ(pc.read_line(kReply), "CFGERR|storage unavailable");
    EXPECT_FALSE(pc.read_line(0.3).has_value()) << "the refused transfer's tail was answered";
    EXPECT_FALSE(board.stored_config().has_value());
    board.set_error_replies(false);

    board.set_junk_before_replies(std::string("\xff\xfe garbage\n\xc3", 12));
    ASSERT_TRUE(pc.write("SYNC|00000005\n"));
    EXPECT_EQ(pc.read_line(kReply), "\xff\xfe garbage");
    EXPECT_EQ(pc.read_line(kReply), "\xc3OK|SYNC|00000005");
    board.set_junk_before_replies("");

    board.set_reply_delay_ms(300);
    const double sent = now();
    ASSERT_TRUE(pc.write("SYNC|00000006\n"));
    const auto at = pc.wait_for("OK|SYNC|00000006", kReply);
    ASSERT_TRUE(at.has_value());
    EXPECT_GE(*at - sent, 0.300);
}

TEST_F(BoardOverPty, UnplugHangsUpThePcAndReleasesEverything)
{
    BoardEmulator& board = start_board();
    PcPort pc(board.port_path());
    ASSERT_TRUE(pc.write("KD|w\nJSTART|3|5\nSYNC\n"));
    ASSERT_TRUE(pc.wait_for("OK|SYNC", kReply));
    const std::string old_slave = board.slave_path();

    board.unplug();
    EXPECT_TRUE(pc.hung_up(kReply));
    EXPECT_FALSE(std::filesystem::exists(old_slave));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(options_.link_path)));
    EXPECT_TRUE(board.held_keys().empty());
    EXPECT_FALSE(board.jiggle_running());
    EXPECT_EQ(sink_.count("w-"), 1) << "a vanished keyboard must not leave its key down";

    // Plugged in again: a new pty behind the same link.
    ASSERT_TRUE(board.start());
    PcPort again(board.port_path());
    ASSERT_TRUE(again.write("IDENTIFY\n"));
    const auto line = again.read_line(kReply);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->rfind("KESTREL_QUILL_STREAM_V1", 0), 0u);
}

TEST_F(BoardOverPty, KeepsServingWhenThePcClosesAndReopens)
{
    BoardEmulator& board = start_board();
    {
        PcPort pc(board.port_path());
        ASSERT_TRUE(pc.write("KD|a\nWT|100\nKU|a\nKD|b\n"));
    } // closed while the board is still waiting
    ASSERT_TRUE(board.wait_for_line("KD|b", kReply));

    PcPort pc(board.port_path());
    ASSERT_TRUE(pc.write("SYNC\n"));
    ASSERT_TRUE(pc.wait_for("OK|SYNC", kReply));
    EXPECT_EQ(board.held_keys(), std::set<std::string>{"b"});
    ASSERT_TRUE(pc.write("IDENTIFY\nKU|b\nSYNC\n"));
    const auto line = pc.read_line(kReply);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->rfind("KESTREL_QUILL_STREAM_V1", 0), 0u);
    ASSERT_TRUE(pc.wait_for("OK|SYNC", kReply));
    EXPECT_TRUE(board.held_keys().empty());
}

TEST_F(BoardOverPty, SurvivesOverlongAndInvalidLines)
{
    options_.max_line_length = 64;
    BoardEmulator& board = start_board();
    PcPort pc(board.port_path());
    std::string flood(5000, 'K');
    using namespace std::string_literals;
    ASSERT_TRUE(pc.write(flood + "\n\xff\xfe\x00KD|a\nKD|\xed\xa0\x80\nKD|b\n\r\n\nSYNC\n"s));
    ASSERT_TRUE(pc.wait_for("OK|SYNC", kReply));
    EXPECT_EQ(board.held_keys(), std::set<std::string>{"b"});

    const auto log = board.command_log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].note.find("over-long"), std::string::npos) << log[0].note;
    EXPECT_NE(log[0].note.find("5000"), std::string::npos) << log[0].note;
    EXPECT_LE(log[0].line.size(), 64u);
}

TEST_F(BoardOverPty, TakesABigBurstWithoutLosingALine)
{
    options_.report_interval_ms = 0.0;
    BoardEmulator& board = start_board();
    PcPort pc(board.port_path());
    std::string burst;
    for (int i = 0; i < 3000; ++i) {
        burst += "MV|1|-1\n";
    }
    burst += "SYNC|0000FFFF\n";
    ASSERT_TRUE(pc.write(burst));
    ASSERT_TRUE(pc.wait_for("OK|SYNC|0000FFFF", 30.0));
    EXPECT_EQ(board.pointer_x(), 3000);
    EXPECT_EQ(board.pointer_y(), -3000);
}

TEST_F(BoardOverPty, WaitForLineTimesOutOnLinesThatNeverCame)
{
    BoardEmulator& board = start_board();
    PcPort pc(board.port_path());
    ASSERT_TRUE(pc.write("KP|a\n"));
    EXPECT_TRUE(board.wait_for_line("KP|", kReply));
    const double t0 = now();
    EXPECT_FALSE(board.wait_for_line("KP|b", 0.2));
    EXPECT_GE(now() - t0, 0.2);
    board.clear_log();
    EXPECT_FALSE(board.wait_for_line("KP|a", 0.0));
}

} // namespace
} // namespace qs::emu
