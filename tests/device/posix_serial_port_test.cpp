// The termios backend on a pseudo-terminal: line assembly across reads, the line bound, time-outs,
// exclusive opening and how a vanished peer looks.

#include "platform/posix/posix_serial_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace qs::platform {
namespace {

using Status = SerialReadStatus;

class PtyPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[256] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        path_ = name;
        ASSERT_TRUE(port_.open(path_, 115200, 0.05)) << port_.error();
    }
    void TearDown() override
    {
        port_.close();
        if (slave_ >= 0) {
            ::close(slave_);
        }
        close_master();
    }
    void close_master()
    {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }
    void peer_writes(const std::string& bytes)
    {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string peer_reads()
    {
        std::string out;
        char buf[512];
        for (int i = 0; i < 100; ++i) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<std::size_t>(n));
                if (out.back() == '\n') {
                    break;
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return out;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    PosixSerialPort port_;
};

TEST_F(PtyPortTest, LineSplitByATimeoutIsDeliveredWhole)
{
    std::string line;
    peer_writes("OK|SY");
    EXPECT_EQ(port_.read_line(line), Status::timeout);
    peer_writes("NC\r\nsecond\n");
    EXPECT_EQ(port_.read_line(line), Status::line);
    EXPECT_EQ(line, "OK|SYNC\r") << "line ends are the caller's to trim";
    EXPECT_EQ(port_.read_line(line), Status::line);
    EXPECT_EQ(line, "second");
}

TEST_F(PtyPortTest, WritesReachThePeerUnchanged)
{
    ASSERT_TRUE(port_.write("KD|page up\nCFGDATA|한글\n"));
    ASSERT_TRUE(port_.flush());
    EXPECT_EQ(peer_reads(), "KD|page up\nCFGDATA|한글\n") << "raw mode: no CR/LF mapping";
}

TEST_F(PtyPortTest, ReadWaitsAboutItsTimeout)
{
    port_.set_read_timeout(0.2);
    std::string line;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port_.read_line(line), Status::timeout);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(took, 0.19);
    EXPECT_LT(took, 2.0);
    EXPECT_TRUE(port_.is_open());
}

TEST_F(PtyPortTest, EndlessLineIsCutAtTheBound)
{
    const std::size_t extra = 10;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    std::thread writer([this, extra] {
        // Gives up after a while so a failing reader cannot hang the test.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string rest(SerialPort::MAX_LINE_BYTES + extra, 'x');
        rest += '\n';
        std::size_t done = 0;
        while (done < rest.size() && std::chrono::steady_clock::now() < give_up) {
            const ssize_t w = ::write(master_, rest.data() + done, rest.size() - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    port_.set_read_timeout(5.0);
    std::string line;
    EXPECT_EQ(port_.read_line(line), Status::line);
    EXPECT_EQ(line.size(), SerialPort::MAX_LINE_BYTES);
    EXPECT_EQ(port_.read_line(line), Status::line);
    EXPECT_EQ(line, std::string(extra, 'x'));
    writer.join();
}

TEST_F(PtyPortTest, DiscardDropsAPartlyReceivedLine)
{
    std::string line;
    peer_writes("stale half line");
    EXPECT_EQ(port_.read_line(line), Status::timeout);
    EXPECT_TRUE(port_.discard_input());
    peer_writes("OK|SYNC\n");
    EXPECT_EQ(port_.read_line(line), Status::line);
    EXPECT_EQ(line, "OK|SYNC");
}

TEST_F(PtyPortTest, SecondOpenerAndBootloaderBaudAreRefused)
{
    PosixSerialPort second;
    EXPECT_FALSE(second.open(path_, 115200, 0.1));
    EXPECT_NE(second.error().find("in use"), std::string::npos) << second.error();
    EXPECT_FALSE(second.is_open());

    port_.close();
    EXPECT_FALSE(second.open(path_, 1200, 0.1)) << "1200 baud resets the board";
    EXPECT_NE(second.error().find("1200"), std::string::npos);
    EXPECT_TRUE(second.open(path_, 115200, 0.1)) << "the lock goes with the close";

    EXPECT_FALSE(second.open("/dev/does-not-exist-qs", 115200, 0.1));
    EXPECT_NE(second.error().find("/dev/does-not-exist-qs"), std::string::npos);
}

TEST_F(PtyPortTest, VanishedPeerDeliversWhatWasSentThenFails)
{
    peer_writes("last words\n");
    ::close(slave_); // only our port keeps the slave side open now
    slave_ = -1;
    close_master();
    std::string line;
    port_.set_read_timeout(1.0);
    const auto first = port_.read_line(line);
    if (first == Status::line) {
        EXPECT_EQ(line, "last words");
        EXPECT_EQ(port_.read_line(line), Status::error);
    } else {
        // Linux may throw away the unread bytes together with the pty.
        EXPECT_EQ(first, Status::error);
    }
    EXPECT_FALSE(port_.is_open());
    EXPECT_FALSE(port_.error().empty());
    EXPECT_FALSE(port_.write("KP|a\n"));
    EXPECT_EQ(port_.read_line(line), Status::error);
}

TEST_F(PtyPortTest, WriteToAVanishedPeerFails)
{
    ::close(slave_);
    slave_ = -1;
    close_master();
    bool failed = false;
    for (int i = 0; i < 10 && !failed; ++i) {
        failed = !(port_.write("KP|a\n") && port_.flush());
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(port_.is_open());
}

} // namespace
} // namespace qs::platform
