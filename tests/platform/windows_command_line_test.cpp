// The command line that carries an argument vector to schtasks.exe: each argument must come back
// unchanged through the C runtime's parser (CommandLineToArgvW), whatever a path holds.

#include "platform/task_scheduler_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qs::platform::quote_windows_argument;
using qs::platform::windows_command_line;

// The parsing rules of CommandLineToArgvW for the arguments after the program name: blanks
// separate outside quotes; 2n backslashes before a quote give n and the quote toggles quoting;
// 2n+1 give n and a literal quote; other backslashes are literal.
std::vector<std::string> parse_arguments(const std::string& line)
{
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg.push_back('"');
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg.push_back('"'); // "" inside quotes: a literal quote
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, '\\');
                if (i < line.size() && !(line[i] == ' ' || line[i] == '\t') && !quoted) {
                    arg.push_back(line[i++]);
                } else if (i < line.size() && quoted) {
                    arg.push_back(line[i++]);
                }
            }
        }
        args.push_back(arg);
    }
    return args;
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"/Create", "/Create"},
        {"", "\"\""},
        {"Quillstream Auto Start", "\"Quillstream Auto Start\""},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\Program Files\\Q\\", "\"C:\\Program Files\\Q\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"R&D|x<y>", "R&D|x<y>"}, // no shell: its characters mean nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote_windows_argument(c.in), c.out) << c.in;
    }
}

TEST(WindowsCommandLine, EveryArgumentComesBackUnchanged)
{
    const std::vector<std::string> argv = {
        "C:\\Windows\\System32\\schtasks.exe",
        "/Create",
        "/TN",
        "Quillstream Auto Start",
        "/XML",
        "C:\\Users\\홍 길동\\AppData\\Q & \"R\" <1>\\data\\.startup-task-12.xml",
        "/F",
        "",
        "trailing\\",
        "trailing space\\",
        "\\\\server\\share\\\"quoted\"\\",
        "tab\there",
    };
    const std::string line = windows_command_line(argv);
    EXPECT_EQ(parse_arguments(line), argv) << line;
}

} // namespace
