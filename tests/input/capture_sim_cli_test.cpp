// The quillstream-sim command line: a macro file as the program stores it, a script of physical
// input, and one output line per event.

#include "harness/sim_script.h"
#include "quillstream_sim/sim_cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qs::simtool {
namespace {

namespace fs = std::filesystem;

// Gives each test a private directory holding a valid macro file and runs the command line inside
// the test process. The exit code, standard output and error text can then be checked directly,
// without starting a program.
class SimCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep test processes running at the same time out of each
        // other's files.
        dir_ = fs::temp_directory_path() /
               ("qs-sim-cli-" + std::to_string(::getpid()) + "-" + info->name());
        // Process ids are reused, so a killed run may have left a directory of this name. The
        // cases that need missing.json and absent.txt not to exist depend on a fresh one.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The active profile maps "f5"; the other profile's mapping must not be armed.
        write("macros.json", R"({"version": 2, "active_profile_id": "p1",
 "profiles": [{"id": "default", "name": "기본", "mappings": {"f6": "m1"}},
              {"id": "p1", "name": "게임", "mappings": {"f5": "m1"}}],
 "macros": [{"name": "xy", "trigger_key": "", "macro_type": "once", "id": "m1",
   "on_press": [{"action_type": "key_tap", "key": "x"}]}]})");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is handed to a run.
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }

    int run(std::vector<std::string> args)
    {
        // Both streams are emptied first, so a test that calls this in a loop judges each run by
        // its own output alone.
        out_.str({});
        err_.str({});
        return run_sim_cli(args, out_, err_);
    }

    fs::path dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(SimCliTest, ARunPrintsTimedBoardTargetAndLogLines)
{
    const std::string macros = (dir_ / "macros.json").string();
    // f6 is mapped only in the inactive profile, so it must pass through as an ordinary key, while
    // f5 is armed and starts the macro that taps x.
    const std::string script = write("s.txt", "d:f6 u:f6 t:20 d:f5 t:30 u:f5");
    ASSERT_EQ(run({"--macros", macros, script}), 0) << err_.str();
    std::istringstream lines(out_.str());
    std::vector<std::string> board;
    std::vector<std::string> target;
    bool logged = false;
    long last_ms = -1;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        long ms = -1;
        std::string source;
        // On a line that does not start with a number the extraction fails and source stays empty,
        // so the line ends in the last branch and fails there.
        words >> ms >> source;
        std::string rest;
        std::getline(words, rest);
        // Equal times are allowed, since several events can fall in the same millisecond.
        ASSERT_GE(ms, last_ms) << "lines are in time order: " << line;
        last_ms = ms;
        if (source == "board") {
            // getline leaves the separating space in front, so " KD|f6" becomes "KD|f6".
            board.push_back(rest.substr(1));
        } else if (source == "target") {
            target.push_back(rest.substr(1));
        } else {
            ASSERT_EQ(source, "log") << line;
            logged = true;
        }
    }
    // f5 appears in neither list because the trigger is swallowed. The one KP|x line to the board
    // reaches the target as two edges, dn:x and up:x.
    EXPECT_EQ(board, (std::vector<std::string>{"KD|f6", "KU|f6", "KP|x"}));
    EXPECT_EQ(target, (std::vector<std::string>{"dn:f6", "up:f6", "dn:x", "up:x"}));
    EXPECT_TRUE(logged) << "the run's log lines are part of the output";
}

TEST_F(SimCliTest, BadInputGivesAClearMessageAndExitCode2)
{
    const std::string macros = (dir_ / "macros.json").string();
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Building the table also writes the files, so each script has its own name. Steps are counted
    // from 1, which makes "t:x" step 2, and underscores become spaces before the key lookup, so
    // the message quotes "no such key".
    const std::vector<Case> cases = {
        {{write("s1.txt", "d:a")}, "--macros FILE is required"},
        {{"--macros", (dir_ / "missing.json").string(), write("s2.txt", "d:a")},
         "cannot read the macro file"},
        {{"--macros", write("broken.json", "{not json"), write("s3.txt", "d:a")},
         "cannot read the macro file"},
        {{"--macros", macros, write("s4.txt", "d:a t:x")}, "step 2 \"t:x\""},
        {{"--macros", macros, write("s5.txt", "d:no_such_key")},
         "unknown key name \"no such key\""},
        {{"--macros", macros, write("s6.txt", "md:side")}, "left, right or middle"},
        {{"--macros", macros, (dir_ / "absent.txt").string()}, "cannot read the script"},
        {{"--macros", macros, "--bogus"}, "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run(c.args), 2);
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        // Output stays empty even for "d:a t:x", whose first step is valid: a bad script must fail
        // before any event is printed.
        EXPECT_EQ(out_.str(), "");
    }
}

TEST(SimScriptTest, StepsParseWithSpacesRestoredInKeyNames)
{
    std::vector<SimStep> steps;
    std::string error;
    // Spaces, a newline, a tab and blanks at both ends all separate steps without producing empty
    // ones.
    ASSERT_TRUE(parse_sim_script(" d:page_up\n t:15\tu:num_5 md:left mu:right wu wd stop refresh ",
                                 steps, &error))
        << error;
    ASSERT_EQ(steps.size(), 9u);
    EXPECT_EQ(steps[0].name, "page up");
    EXPECT_TRUE(steps[0].down);
    EXPECT_EQ(steps[1].ms, 15);
    EXPECT_EQ(steps[2].name, "num 5");
    EXPECT_FALSE(steps[2].down);
    EXPECT_EQ(steps[4].name, "right");
    EXPECT_EQ(steps[5].wheel, 1);
    EXPECT_EQ(steps[6].wheel, -1);
    EXPECT_EQ(steps[7].kind, SimStep::Kind::stop);
    EXPECT_EQ(steps[8].kind, SimStep::Kind::refresh);
    ASSERT_TRUE(parse_sim_script("unhook lose:page_up", steps, &error)) << error;
    // The vector still held nine steps from the first parse, so a size of 2 shows that parsing
    // replaces the contents instead of appending.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, SimStep::Kind::unhook);
    EXPECT_EQ(steps[1].kind, SimStep::Kind::lose);
    EXPECT_EQ(steps[1].name, "page up");
    EXPECT_FALSE(parse_sim_script("lose:nokey", steps, &error));
    EXPECT_NE(error.find("unknown key name \"nokey\""), std::string::npos) << error;
    EXPECT_FALSE(parse_sim_script("stop:now", steps, &error));
    // stop takes no argument. The message quotes the word only up to its colon, not "stop:now".
    EXPECT_NE(error.find("unknown step \"stop:\""), std::string::npos) << error;
}

} // namespace
} // namespace qs::simtool
