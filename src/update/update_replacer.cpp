#include "update/update_replacer.h"

#include "model/atomic_file.h"
#include "platform/code_page.h"
#include "platform/process_info.h"

#include <QCoreApplication>
#include <QDir>

#include <vector>

namespace qs::update {

namespace {

// A path for a `set "NAME=value"` line: inside the quotes only "%" still means something to
// cmd, and doubling it makes it literal.
std::optional<std::string> script_value(const std::string& path, std::string& error)
{
    std::string out;
    for (const char c : path) {
        if (c == '"' || static_cast<unsigned char>(c) < 0x20) {
            error = "업데이트 경로에 쓸 수 없는 문자가 있습니다: " + path;
            return std::nullopt;
        }
        if (c == '%') {
            out += '%';
        }
        out += c;
    }
    return out;
}

} // namespace

std::optional<std::string> update_replacer_script(const std::string& current_exe,
                                                  const std::string& downloaded_exe,
                                                  std::uint32_t pid, std::string& error)
{
    const auto old_exe = script_value(current_exe, error);
    const auto new_exe = old_exe ? script_value(downloaded_exe, error) : std::nullopt;
    if (!old_exe || !new_exe) {
        return std::nullopt;
    }
    const std::vector<std::string> lines = {
        "@echo off",
        "setlocal",
        "set \"OLD=" + *old_exe + "\"",
        "set \"NEW=" + *new_exe + "\"",
        "set \"PID=" + std::to_string(pid) + "\"",
        ":wait",
        "tasklist /FI \"PID eq %PID%\" /NH 2>nul | find \"%PID%\" >nul",
        "if not errorlevel 1 (timeout /t 1 /nobreak >nul & goto wait)",
        "copy /Y \"%NEW%\" \"%OLD%\" >nul",
        "if errorlevel 1 (timeout /t 2 /nobreak >nul & goto retry)",
        "start \"\" \"%OLD%\"",
        "del /Q \"%NEW%\" >nul 2>&1",
        "del /Q \"%~f0\" >nul 2>&1",
        "exit /b 0",
        ":retry",
        "copy /Y \"%NEW%\" \"%OLD%\" >nul",
        "if errorlevel 1 (start \"\" \"%OLD%\" & exit /b 1)",
        "start \"\" \"%OLD%\"",
        "del /Q \"%NEW%\" >nul 2>&1",
        "del /Q \"%~f0\" >nul 2>&1",
    };
    std::string script;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            script += "\r\n";
        }
        script += lines[i];
    }
    return script;
}

ReplacerHost running_replacer_host()
{
    ReplacerHost host;
    host.current_exe = std::filesystem::path(
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdU16String());
    host.pid = platform::current_process_id();
    host.code_page = platform::system_ansi_code_page();
    host.command_interpreter = platform::system_command_interpreter();
    host.start = platform::start_detached_process;
    return host;
}

bool launch_update_replacer(const std::filesystem::path& downloaded_exe, std::string& error,
                            const ReplacerHost& host)
{
    const std::string current = model::path_to_utf8(host.current_exe);
    const std::string downloaded = model::path_to_utf8(downloaded_exe);
    const auto script = update_replacer_script(current, downloaded, host.pid, error);
    if (!script) {
        return false;
    }
    // cmd reads the script in the system's code page; a path that code page cannot hold would
    // come out as a different path, so it is refused instead.
    const auto encoded = platform::encode_for_code_page(*script, host.code_page);
    if (!encoded) {
        error = "업데이트 경로를 이 시스템의 문자 집합(코드 페이지 " +
                std::to_string(host.code_page) + ")으로 쓸 수 없습니다: " + current + ", " +
                downloaded;
        return false;
    }
    const std::filesystem::path folder = downloaded_exe.parent_path();
    if (!model::AtomicFile::write(folder / REPLACER_SCRIPT_NAME, *encoded, &error)) {
        return false;
    }
    if (host.command_interpreter.empty() || !host.start) {
        error = "이 시스템에는 업데이트를 적용할 명령 처리기가 없습니다.";
        return false;
    }
    // The script is named relative to its folder, so no character of the folder's path ever
    // reaches cmd's own command line.
    platform::DetachedProcess process;
    process.program = host.command_interpreter;
    process.arguments = {"/d", "/c", std::string(".\\") + REPLACER_SCRIPT_NAME};
    process.working_dir = folder;
    return host.start(process, error);
}

} // namespace qs::update
