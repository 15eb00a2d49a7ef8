// The quillstream-board program against the board emulator: exit codes and the configuration
// backup/restore road through real macro files.

#include "board_emulator/board_emulator.h"
#include "device/device_config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process and judges it by its exit status, its printed text and
// what reached an emulated board. The fixture starts a new emulator for each test, with_port()
// puts that emulator's port in front of the arguments, and run_cli() launches the program and
// returns a CliRun. The emulator lives in the test process, so once a run has returned a test can
// ask it for the stored configuration, the lines received and the keys still held. A test that
// needs another emulator set-up resets board, starts a new one and must then call with_port()
// again, since the port belongs to the emulator.
struct CliRun {
    // Stays -1 when popen() fails or the shell does not exit normally; exit codes run from 0 to
    // 255, so no expected status can match it.
    int status = -1;
    std::string output; // stdout and stderr together
};

// Starts from the running test binary's own path, so neither the working directory nor PATH
// matters. It relies on Linux's /proc.
fs::path cli_path()
{
    // Tests live in <build>/tests, the program in <build>/bin.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" /
           "quillstream-board";
}

// Makes one shell word of s, so that KD|a does not start a pipeline and a Hangul name with a space
// stays whole. A single quote cannot stand inside single quotes, so each one closes the quoting,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty s gives '', which
// still counts as an argument.
std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

CliRun run_cli(const std::vector<std::string>& args)
{
    std::string cmd = quote(cli_path().string());
    for (const auto& a : args) {
        cmd += " " + quote(a);
    }
    // Added after the quoting, so the shell acts on it. popen() in "r" mode carries only stdout,
    // and the error messages the tests look for may come on stderr.
    cmd += " 2>&1";
    CliRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    // Reads to the end of the output before pclose() closes the pipe; a child still writing at
    // that point would be cut short by SIGPIPE. Appending by count keeps a partly filled last
    // buffer exact.
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) {
        r.output.append(buf.data(), n);
    }
    const int st = ::pclose(p);
    // pclose() returns a wait status, not an exit code: on Linux an exit with 2 arrives as 512,
    // which WEXITSTATUS turns back into 2.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class BoardCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(cli_path())) << "build the quillstream-board target first";
        // The process id keeps test programs running side by side apart. Tests within one process
        // reuse the name, which works because TearDown() removes the directory.
        dir = fs::temp_directory_path() / ("qs-cli-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        board = std::make_unique<qs::emu::BoardEmulator>();
        ASSERT_TRUE(board->start()) << board->last_error();
    }
    // The emulator goes first, because a test may have given it a store file inside dir.
    void TearDown() override
    {
        board.reset();
        fs::remove_all(dir);
    }
    // Options go before the command: {"identify"} becomes {"--port", <path>, "identify"}. The list
    // is taken by value, so the caller's own stays unchanged.
    std::vector<std::string> with_port(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--port", board->port_path()});
        return args;
    }

    fs::path dir;
    std::unique_ptr<qs::emu::BoardEmulator> board;
};

// Each oddity serves a test: the active profile is not the default one, so losing it shows; the
// names are Hangul, so escaping shows; and shift and the right button are pressed but never
// released.
const char* const MACRO_FILE = R"({
  "version": 2,
  "active_profile_id": "p2",
  "profiles": [
    {"id": "default", "name": "기본", "mappings": {}},
    {"id": "p2", "name": "게임", "mappings": {"f1": "11111111-2222-4333-8444-555555555555"}}
  ],
  "macros": [
    {"name": "인사", "id": "11111111-2222-4333-8444-555555555555", "macro_type": "once",
     "on_press": [{"action_type": "key_tap", "key": "h"},
                  {"action_type": "delay", "ms": 20},
                  {"action_type": "key_down", "key": "shift"},
                  {"action_type": "mouse_down", "button": "right"}]}
  ]
})";

// Takes one board through empty, stored, read back and cleared. Later steps build on earlier ones,
// so put and get are asserted with ASSERT.
TEST_F(BoardCliTest, BackupAndRestoreTheStoreAsMacroFiles)
{
    const fs::path source = dir / "macros.json";
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before the program opens it.
    std::ofstream(source) << MACRO_FILE;

    const CliRun empty = run_cli(with_port({"config", "get", (dir / "none.json").string()}));
    EXPECT_EQ(empty.status, 1) << empty.output;
    EXPECT_FALSE(fs::exists(dir / "none.json")) << "nothing stored, nothing written";

    const CliRun put = run_cli(with_port({"config", "put", source.string()}));
    ASSERT_EQ(put.status, 0) << put.output;
    ASSERT_TRUE(board->stored_config());

    const fs::path back = dir / "back.json";
    const CliRun get = run_cli(with_port({"config", "get", back.string()}));
    ASSERT_EQ(get.status, 0) << get.output;
    const auto restored = nlohmann::ordered_json::parse(std::ifstream(back));
    EXPECT_EQ(restored["profiles"][1]["name"], "게임");
    EXPECT_EQ(restored["macros"][0]["name"], "인사");
    EXPECT_EQ(restored["macros"][0]["on_press"].size(), 4u);
    EXPECT_EQ(restored["active_profile_id"], "default")
        << "the board does not carry which profile is active";
    std::stringstream raw;
    raw << std::ifstream(back).rdbuf();
    EXPECT_NE(raw.str().find("인사"), std::string::npos) << "Hangul is written as itself";

    const CliRun clear = run_cli(with_port({"config", "clear"}));
    EXPECT_EQ(clear.status, 0) << clear.output;
    EXPECT_FALSE(board->stored_config());
}

// The text is valid JSON, but its action has a key and no action_type, so the refusal has to come
// from reading it as a macro file.
TEST_F(BoardCliTest, UnreadableFileIsNeverSentToTheBoard)
{
    const fs::path broken = dir / "broken.json";
    std::ofstream(broken) << R"({"version":2,"macros":[{"name":"x","on_press":[{"key":"a"}]}]})";
    const CliRun put = run_cli(with_port({"config", "put", broken.string()}));
    EXPECT_EQ(put.status, 1) << put.output;
    EXPECT_FALSE(board->stored_config());
    // An unfinished transfer would leave nothing stored either, so the received lines are checked
    // too. The program has ended, so there is nothing to wait for.
    EXPECT_FALSE(board->wait_for_line("SETCFG", 0.0));
}

// Seeing MD|R arrive proves the button really went down; the empty held sets then mean it was
// released, not that it was never pressed.
TEST_F(BoardCliTest, PlayReleasesWhatTheMacroLeftHeld)
{
    const fs::path source = dir / "macros.json";
    std::ofstream(source) << MACRO_FILE;
    const CliRun play = run_cli(with_port({"play", source.string(), "인사"}));
    ASSERT_EQ(play.status, 0) << play.output;
    EXPECT_TRUE(board->wait_for_line("KP|h", 0.0));
    EXPECT_TRUE(board->wait_for_line("MD|R", 0.0));
    EXPECT_TRUE(board->held_keys().empty());
    EXPECT_TRUE(board->held_buttons().empty());

    const CliRun missing = run_cli(with_port({"play", source.string(), "없는 매크로"}));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("인사"), std::string::npos) << "lists what the file holds";
}

TEST_F(BoardCliTest, ExitCodesForUsageAndFailures)
{
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 2 marks a command line that cannot be used, 1 a proper one that failed: the port that
    // does not exist is good usage and so gives 1.
    const Case cases[] = {
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"config", "get"}, 2},
        {{"--port"}, 2},
        {{"ports", "--sync"}, 2},
        {{"--port", "/nonexistent/qs-port", "identify"}, 1},
        {with_port({"identify"}), 0},
        {with_port({"send", "KD|a", "KU|a", "--sync"}), 0},
    };
    for (const auto& c : cases) {
        const CliRun r = run_cli(c.args);
        std::string joined;
        for (const auto& a : c.args) {
            joined += a + " ";
        }
        EXPECT_EQ(r.status, c.status) << joined << "\n" << r.output;
    }
    const CliRun id = run_cli(with_port({"identify"}));
    EXPECT_NE(id.output.find(board->identity_line()), std::string::npos) << id.output;
    EXPECT_NE(id.output.find("R (Corvid)"), std::string::npos) << id.output;
}

// Each value is encoded as a proper payload, so decoding works and the refusal depends on the
// value alone.
TEST_F(BoardCliTest, ConfigGetRefusesAStoreThatHoldsNoConfiguration)
{
    // The board keeps whatever text it was given; values that are no macro file are reported and
    // never written over the target file.
    for (const char* json : {"42", "null", "\"text\""}) {
        const fs::path store = dir / "store.txt";
        const auto payload = qs::device::encode_config_payload(nlohmann::ordered_json::parse(json));
        ASSERT_TRUE(payload);
        std::ofstream(store) << *payload << "\n";
        board.reset();
        qs::emu::EmulatorOptions options;
        // The store file is written before this emulator exists, so get meets the payload without
        // any put.
        options.store_file = store;
        board = std::make_unique<qs::emu::BoardEmulator>(options);
        ASSERT_TRUE(board->start()) << board->last_error();

        const fs::path target = dir / "target.json";
        // Existing content shows whether the target was emptied or replaced, which a missing file
        // could not.
        std::ofstream(target) << "{\"keep\": true}";
        const CliRun get = run_cli(with_port({"config", "get", target.string()}));
        EXPECT_EQ(get.status, 1) << json << "\n" << get.output;
        EXPECT_NE(get.output.find("not a configuration"), std::string::npos) << get.output;
        EXPECT_EQ(get.output.find("saved"), std::string::npos) << get.output;
        std::stringstream kept;
        kept << std::ifstream(target).rdbuf();
        EXPECT_EQ(kept.str(), "{\"keep\": true}") << json;
    }
}

TEST_F(BoardCliTest, SendReportsLinesTheBoardIgnores)
{
    struct Case {
        std::vector<std::string> lines;
        int status;
        std::vector<std::string> said; // parts of the output
    };
    // One line carried out of two still ends with 0, while none out of one ends with 1.
    const Case cases[] = {
        {{"KD|a", "KU|a"}, 0, {"sent 2 line(s); the board got through them\n"}},
        {{"HELLO"}, 1, {"ignores \"HELLO\": not a command the board knows", "carries out 0"}},
        {{"KP|a", "KP|nosuchkey"}, 0, {"no key \"nosuchkey\"", "carries out 1 of them"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"send"};
        args.insert(args.end(), c.lines.begin(), c.lines.end());
        args.emplace_back("--sync");
        const CliRun r = run_cli(with_port(args));
        EXPECT_EQ(r.status, c.status) << c.lines.back() << "\n" << r.output;
        for (const auto& part : c.said) {
            EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
        }
        EXPECT_EQ(r.output.find("carried them out"), std::string::npos) << r.output;
    }

    // A board without the loop feature drops the loop's lines.
    board.reset();
    qs::emu::EmulatorOptions options;
    // RLOOP is left out, while the sync features stay so that --sync can still be used.
    options.feature_tokens = "SYNC SYNCID";
    board = std::make_unique<qs::emu::BoardEmulator>(options);
    ASSERT_TRUE(board->start()) << board->last_error();
    const CliRun loop = run_cli(with_port({"send", "RCLR", "RSTART", "--sync"}));
    EXPECT_EQ(loop.status, 1) << loop.output;
    EXPECT_NE(loop.output.find("does not advertise RLOOP"), std::string::npos) << loop.output;
}

} // namespace
