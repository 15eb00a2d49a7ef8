#include "update/update_replacer.h"

#include "platform/code_page.h"
#include "platform/task_scheduler_tool.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using qs::update::update_replacer_script;

TEST(UpdateReplacer, ScriptForOrdinaryPathsIsExactlyTheListedLines)
{
    std::string error;
    const auto script = update_replacer_script(
        "C:\\Program Files\\Quillstream\\Quillstream.exe",
        "C:\\Users\\kim\\AppData\\Local\\Temp\\quillstream_update_a1\\Quillstream.exe.new", 4242,
        error);
    ASSERT_TRUE(script) << error;
    const std::string expected =
        "@echo off\r\n"
        "setlocal\r\n"
        "set \"OLD=C:\\Program Files\\Quillstream\\Quillstream.exe\"\r\n"
        "set \"NEW=C:\\Users\\kim\\AppData\\Local\\Temp\\quillstream_update_a1\\"
        "Quillstream.exe.new\"\r\n"
        "set \"PID=4242\"\r\n"
        ":wait\r\n"
        "tasklist /FI \"PID eq %PID%\" /NH 2>nul | find \"%PID%\" >nul\r\n"
        "if not errorlevel 1 (timeout /t 1 /nobreak >nul & goto wait)\r\n"
        "copy /Y \"%NEW%\" \"%OLD%\" >nul\r\n"
        "if errorlevel 1 (timeout /t 2 /nobreak >nul & goto retry)\r\n"
        "start \"\" \"%OLD%\"\r\n"
        "del /Q \"%NEW%\" >nul 2>&1\r\n"
        "del /Q \"%~f0\" >nul 2>&1\r\n"
        "exit /b 0\r\n"
        ":retry\r\n"
        "copy /Y \"%NEW%\" \"%OLD%\" >nul\r\n"
        "if errorlevel 1 (start \"\" \"%OLD%\" & exit /b 1)\r\n"
        "start \"\" \"%OLD%\"\r\n"
        "del /Q \"%NEW%\" >nul 2>&1\r\n"
        "del /Q \"%~f0\" >nul 2>&1";
    EXPECT_EQ(*script, expected);
}

TEST(UpdateReplacer, PathsAreCarriedLiterallyOrRefused)
{
    struct Case {
        std::string path;
        std::string set_line; // empty: refused
    };
    const Case cases[] = {
        // Inside the quotes of a set line only "%" still means something to cmd.
        {"C:\\100% sure\\Q.exe", "set \"OLD=C:\\100%% sure\\Q.exe\""},
        {"C:\\%PATH%\\Q.exe", "set \"OLD=C:\\%%PATH%%\\Q.exe\""},
        {"C:\\A & B\\^caret\\(x)!\\Q.exe", "set \"OLD=C:\\A & B\\^caret\\(x)!\\Q.exe\""},
        {"C:\\사용자\\홍길동\\Q.exe", "set \"OLD=C:\\사용자\\홍길동\\Q.exe\""},
        {"C:\\a\"b\\Q.exe", ""},
        {"C:\\a\r\nexit\\Q.exe", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        const auto script = update_replacer_script(c.path, "D:\\n.exe", 1, error);
        if (c.set_line.empty()) {
            EXPECT_FALSE(script);
            EXPECT_NE(error.find(c.path), std::string::npos);
        } else {
            ASSERT_TRUE(script) << error;
            EXPECT_NE(script->find("\r\n" + c.set_line + "\r\n"), std::string::npos) << *script;
        }
    }
}

TEST(UpdateReplacer, CodePagesWriteHangulOnlyWhereItExists)
{
    const std::string hangul = "C:\\홍길동\\Q.exe";
    const auto in_949 = qs::platform::encode_for_code_page(hangul, 949);
    ASSERT_TRUE(in_949);
    // 홍 is C8 AB in the Korean code page.
    EXPECT_EQ(in_949->substr(3, 2), "\xC8\xAB");
    EXPECT_FALSE(qs::platform::encode_for_code_page(hangul, 1252));
    EXPECT_EQ(qs::platform::encode_for_code_page("C:\\café\\Q.exe", 1252),
              std::optional<std::string>("C:\\caf\xE9\\Q.exe"));
    // No look-alike: a character without an exact form is refused, not approximated.
    EXPECT_FALSE(qs::platform::encode_for_code_page("C:\\\xE2\x84\xAB\\Q.exe", 1252)); // Å sign
    EXPECT_FALSE(qs::platform::encode_for_code_page("C:\\\xFF\\Q.exe", 1252));         // not UTF-8
    EXPECT_EQ(qs::platform::encode_for_code_page(hangul, 65001),
              std::optional<std::string>(hangul));
}

TEST(UpdateReplacer, LaunchWritesTheScriptAndStartsCmdWithoutAShell)
{
    qs::support::TempDir folder("qs-replacer");
    const auto downloaded = folder.path() / "Quillstream.exe.new";
    qs::support::write_bytes(downloaded, "exe");

    std::vector<qs::platform::DetachedProcess> started;
    qs::update::ReplacerHost host;
    host.current_exe = "C:\\프로그램\\Quillstream.exe";
    host.pid = 77;
    host.code_page = 949;
    host.command_interpreter = "C:\\Windows\\system32\\cmd.exe";
    host.start = [&started](const qs::platform::DetachedProcess& p, std::string&) {
        started.push_back(p);
        return true;
    };
    std::string error;
    ASSERT_TRUE(qs::update::launch_update_replacer(downloaded, error, host)) << error;
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, host.command_interpreter);
    EXPECT_EQ(started[0].arguments, (std::vector<std::string>{"/d", "/c", ".\\apply_update.cmd"}));
    EXPECT_EQ(started[0].working_dir, folder.path());
    const std::string bytes = qs::support::read_bytes(folder.path() / "apply_update.cmd");
    const auto expected =
        update_replacer_script("C:\\프로그램\\Quillstream.exe", downloaded.string(), 77, error);
    ASSERT_TRUE(expected);
    EXPECT_EQ(bytes, *qs::platform::encode_for_code_page(*expected, 949));

    // The same paths on a Western system cannot be written: nothing is written or started.
    std::filesystem::remove(folder.path() / "apply_update.cmd");
    host.code_page = 1252;
    EXPECT_FALSE(qs::update::launch_update_replacer(downloaded, error, host));
    EXPECT_NE(error.find("1252"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "apply_update.cmd"));
    EXPECT_EQ(started.size(), 1u);

    // A start that fails is reported.
    host.code_page = 949;
    host.start = [](const qs::platform::DetachedProcess&, std::string& why) {
        why = "CreateProcess failed (error 2)";
        return false;
    };
    EXPECT_FALSE(qs::update::launch_update_replacer(downloaded, error, host));
    EXPECT_EQ(error, "CreateProcess failed (error 2)");
}

TEST(UpdateReplacer, WindowsArgumentsQuoteForTheRuntimeParser)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"/c", "/c"},
        {"", "\"\""},
        {"C:\\Program Files\\x.exe", "\"C:\\Program Files\\x.exe\""},
        {"a\"b", "\"a\\\"b\""},
        {"trail\\ space\\", "\"trail\\ space\\\\\""},
        {"C:\\no\\spaces\\", "C:\\no\\spaces\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qs::platform::quote_windows_argument(c.in), c.out) << c.in;
    }
}

} // namespace
