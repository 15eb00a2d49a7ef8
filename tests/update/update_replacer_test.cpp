#include "update/update_replacer.h"

#include "platform/code_page.h"
#include "platform/task_scheduler_tool.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using qs::update::update_replacer_environment;
using qs::update::update_replacer_script;

TEST(UpdateReplacer, ScriptIsAsciiAndHoldsNoPath)
{
    const std::string expected =
        "@echo off\r\n"
        "setlocal EnableExtensions DisableDelayedExpansion\r\n"
        "rem OLD, NEW and PID come from the environment the program starts cmd with.\r\n"
        "for %%V in (OLD NEW PID) do if not defined %%V exit /b 2\r\n"
        "set \"SELF=%~f0\"\r\n"
        "set \"HERE=%~dp0\"\r\n"
        "cd /d \"%HERE%..\"\r\n"
        ":wait\r\n"
        "tasklist /FI \"PID eq %PID%\" /NH 2>nul | find \"%PID%\" >nul\r\n"
        "if not errorlevel 1 (timeout /t 1 /nobreak >nul & goto wait)\r\n"
        "copy /Y \"%NEW%\" \"%OLD%\" >nul\r\n"
        "if errorlevel 1 (timeout /t 2 /nobreak >nul & copy /Y \"%NEW%\" \"%OLD%\" >nul)\r\n"
        "if errorlevel 1 (set \"STATUS=1\") else (set \"STATUS=0\")\r\n"
        "start \"\" \"%OLD%\"\r\n"
        "del /Q \"%NEW%\" >nul 2>&1\r\n"
        "del /Q \"%SELF%\" >nul 2>&1 & rd \"%HERE%\" >nul 2>&1 & exit /b %STATUS%";
    const std::string script = update_replacer_script();
    EXPECT_EQ(script, expected);
    for (const char c : script) {
        EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80 && (c >= 0x20 || c == '\r' || c == '\n'))
            << "byte " << static_cast<int>(static_cast<unsigned char>(c));
    }
    // Every line after the first ends in CR LF and there is no bare line feed anywhere.
    for (std::size_t i = script.find('\n'); i != std::string::npos; i = script.find('\n', i + 1)) {
        EXPECT_EQ(script[i - 1], '\r') << "at " << i;
    }
    EXPECT_NE(script.back(), '\n');
    // The variables the script reads are exactly those the program sets.
    for (const char* name : {"%OLD%", "%NEW%", "%PID%"}) {
        EXPECT_NE(script.find(name), std::string::npos) << name;
    }
}

TEST(UpdateReplacer, PathsReachTheScriptAsTheyAreOrAreRefused)
{
    struct Case {
        std::string path;
        bool carried;
    };
    // Nothing is escaped: cmd expands %OLD% once and does not read the inserted text again,
    // and with delayed expansion off a "!" is an ordinary character.
    const Case cases[] = {
        {"C:\\Program Files\\Quillstream\\Quillstream.exe", true},
        {"C:\\100% sure\\Q.exe", true},
        {"C:\\%PATH%\\Q.exe", true},
        {"C:\\A & B\\^caret\\(x)!\\Q.exe", true},
        {"C:\\Users\\Jos\xC3\xA9\\AppData\\Local\\Programs\\Quillstream\\Quillstream.exe", true},
        {"C:\\사용자\\홍길동!%\\Q.exe", true},
        {"C:\\a\"b\\Q.exe", false},
        {"C:\\a\r\nexit\\Q.exe", false},
        {"C:\\tab\there\\Q.exe", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        for (const bool as_old : {true, false}) {
            std::string error;
            const std::string other = "D:\\n.exe";
            const auto env = as_old ? update_replacer_environment(c.path, other, 4242, error)
                                    : update_replacer_environment(other, c.path, 4242, error);
            if (!c.carried) {
                EXPECT_FALSE(env);
                EXPECT_FALSE(error.empty());
                continue;
            }
            ASSERT_TRUE(env) << error;
            const qs::update::EnvironmentVariables expected = {{"OLD", as_old ? c.path : other},
                                                               {"NEW", as_old ? other : c.path},
                                                               {"PID", "4242"}};
            EXPECT_EQ(*env, expected);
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
    // A path no single code page holds (Latin, Hangul) and cmd's special characters.
    host.current_exe = "C:\\José\\프로그램 100%!\\Quillstream.exe";
    host.pid = 77;
    host.command_interpreter = "C:\\Windows\\system32\\cmd.exe";
    host.start = [&started](const qs::platform::DetachedProcess& p, std::string&) {
        started.push_back(p);
        return true;
    };
    std::string error;
    ASSERT_TRUE(qs::update::launch_update_replacer(downloaded, error, host)) << error;
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, host.command_interpreter);
    // cmd starts beside the download's folder, which it removes at the end, and no character
    // of the folders above reaches its command line.
    EXPECT_EQ(started[0].arguments,
              (std::vector<std::string>{"/d", "/c",
                                        folder.path().filename().string() + "\\apply_update.cmd"}));
    EXPECT_EQ(started[0].working_dir, folder.path().parent_path());
    const qs::update::EnvironmentVariables expected_env = {
        {"OLD", "C:\\José\\프로그램 100%!\\Quillstream.exe"},
        {"NEW", downloaded.string()},
        {"PID", "77"}};
    EXPECT_EQ(started[0].environment, expected_env);
    EXPECT_EQ(qs::support::read_bytes(folder.path() / "apply_update.cmd"),
              update_replacer_script());

    // A path cmd cannot carry: nothing is written or started.
    std::filesystem::remove(folder.path() / "apply_update.cmd");
    host.current_exe = "C:\\a\"b\\Quillstream.exe";
    EXPECT_FALSE(qs::update::launch_update_replacer(downloaded, error, host));
    EXPECT_NE(error.find("a\"b"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "apply_update.cmd"));
    EXPECT_EQ(started.size(), 1u);

    // A download folder whose own name is not plain ASCII is not ours: refused, nothing written.
    qs::support::TempDir odd_parent("qs-replacer-odd");
    const auto odd_folder = odd_parent.path() / "quillstream_update_é&";
    std::filesystem::create_directories(odd_folder);
    host.current_exe = "C:\\Q\\Quillstream.exe";
    EXPECT_FALSE(
        qs::update::launch_update_replacer(odd_folder / "Quillstream.exe.new", error, host));
    EXPECT_TRUE(std::filesystem::is_empty(odd_folder));
    EXPECT_EQ(started.size(), 1u);

    // A start that fails is reported.
    host.current_exe = "C:\\Q\\Quillstream.exe";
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
