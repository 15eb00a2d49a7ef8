// The quillstream-board-emulator program as a developer runs it: port on stdout, --log lines,
// a clean end on SIGTERM.

#include "board_emulator/pc_port.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qs::emu {
namespace {

#ifdef QS_EMULATOR_PROGRAM

class Program {
public:
    explicit Program(std::vector<std::string> args)
    {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        args.insert(args.begin(), QS_EMULATOR_PROGRAM);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, QS_EMULATOR_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
        out_lines_.set_fd(out_);
    }
    ~Program()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    bool started() const { return pid_ > 0; }

    std::optional<std::string> read_line(double timeout_s)
    {
        return out_lines_.read_line(timeout_s);
    }

    // Exit status after SIGTERM, or -1 when it did not end in time.
    int terminate(double timeout_s)
    {
        ::kill(pid_, SIGTERM);
        return wait_exit(timeout_s);
    }

    int wait_exit(double timeout_s)
    {
        const double deadline = now() + timeout_s;
        while (now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10'000);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    FdLineReader out_lines_;
};

TEST(BoardEmulatorProgram, ServesThePortLogsLinesAndEndsCleanlyOnSigterm)
{
    char tmpl[] = "/tmp/qs-emu-prog-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    const std::string link = (dir / "board").string();

    {
        Program program({"--link", link, "--kind", "A", "--tokens", "SYNC STORE", "--store",
                         (dir / "store.txt").string(), "--log", "--pace-ms", "0"});
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.read_line(10.0), link);

        PcPort pc(link);
        ASSERT_TRUE(pc.is_open());
        ASSERT_TRUE(pc.write("IDENTIFY\nSETCFG|4\nCFGDATA|QUJD\nCFGEND\nKD|q\n"));
        EXPECT_EQ(pc.read_line(5.0), "KESTREL_QUILL_STREAM_V1|A|SYNC STORE");
        EXPECT_EQ(pc.read_line(5.0), "CFGOK");

        bool logged = false;
        while (const auto line = program.read_line(5.0)) {
            if (line->find("KD|q") != std::string::npos) {
                logged = true;
                break;
            }
        }
        EXPECT_TRUE(logged) << "--log did not show the line";

        EXPECT_EQ(program.terminate(10.0), 0);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    }
    {
        // The store is still there for the next run.
        Program program({"--link", link, "--store", (dir / "store.txt").string()});
        ASSERT_EQ(program.read_line(10.0), link);
        PcPort pc(link);
        ASSERT_TRUE(pc.write("GETCFG\n"));
        EXPECT_EQ(pc.read_line(5.0), "CFGDATA|QUJD");
        EXPECT_EQ(program.terminate(10.0), 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(BoardEmulatorProgram, RefusesBadArgumentsWithAClearMessage)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--kind", "X"}, {"--pace-ms", "-1"}, {"--pace-ms"}, {"--what"}}) {
        Program program(args);
        ASSERT_TRUE(program.started());
        EXPECT_FALSE(program.read_line(5.0).has_value()) << "printed a port for " << args[0];
        EXPECT_EQ(program.wait_exit(10.0), 2) << args[0];
    }
}

#endif

} // namespace
} // namespace qs::emu
