#include "update/update_replacer.h"

#include "model/atomic_file.h"
#include "platform/instance_api.h"
#include "platform/process_info.h"

#include <algorithm>

namespace qs::update {

namespace {

// A value for "%NAME%" inside quotes: a quote would end them and a control character would end
// the line, so such a path is refused rather than cut. cmd expands a variable once and does not
// read what it inserted again, so "%", "!", "^" and "&" in a path need nothing.
bool quotable(const std::string& path, std::string& error)
{
    for (const char c : path) {
        if (c == '"' || static_cast<unsigned char>(c) < 0x20) {
            error = "업데이트 경로에 쓸 수 없는 문자가 있습니다: " + path;
            return false;
        }
    }
    if (path.empty()) {
        error = "업데이트 경로가 비어 있습니다.";
        return false;
    }
    return true;
}

} // namespace

std::string update_replacer_script()
{
    static const char* const lines[] = {
        "@echo off",
        // Delayed expansion would take a "!" in a path for a variable; the registry may turn it
        // on, so it is turned off here. Extensions (for %~f0 and exit /b) are turned on likewise.
        "setlocal EnableExtensions DisableDelayedExpansion",
        "rem OLD, NEW and PID come from the environment the program starts cmd with.",
        "for %%V in (OLD NEW PID) do if not defined %%V exit /b 2",
        "set \"SELF=%~f0\"",
        "set \"HERE=%~dp0\"",
        // Out of the download's folder, so that neither cmd nor the program it starts holds it.
        "cd /d \"%HERE%..\"",
        ":wait",
        "tasklist /FI \"PID eq %PID%\" /NH 2>nul | find \"%PID%\" >nul",
        "if not errorlevel 1 (timeout /t 1 /nobreak >nul & goto wait)",
        "copy /Y \"%NEW%\" \"%OLD%\" >nul",
        "if errorlevel 1 (timeout /t 2 /nobreak >nul & copy /Y \"%NEW%\" \"%OLD%\" >nul)",
        "if errorlevel 1 (set \"STATUS=1\") else (set \"STATUS=0\")",
        "start \"\" \"%OLD%\"",
        "del /Q \"%NEW%\" >nul 2>&1",
        // One line, read before the file goes: cmd reads a script line by line.
        "del /Q \"%SELF%\" >nul 2>&1 & rd \"%HERE%\" >nul 2>&1 & exit /b %STATUS%",
    };
    std::string script;
    for (const char* line : lines) {
        if (!script.empty()) {
            script += "\r\n";
        }
        script += line;
    }
    return script;
}

std::optional<EnvironmentVariables> update_replacer_environment(const std::string& current_exe,
                                                                const std::string& downloaded_exe,
                                                                std::uint32_t pid,
                                                                std::string& error)
{
    if (!quotable(current_exe, error) || !quotable(downloaded_exe, error)) {
        return std::nullopt;
    }
    return EnvironmentVariables{
        {"OLD", current_exe}, {"NEW", downloaded_exe}, {"PID", std::to_string(pid)}};
}

ReplacerHost running_replacer_host()
{
    ReplacerHost host;
    host.current_exe = platform::executable_path();
    host.pid = platform::current_process_id();
    host.command_interpreter = platform::system_command_interpreter();
    host.start = platform::start_detached_process;
    return host;
}

bool launch_update_replacer(const std::filesystem::path& downloaded_exe, std::string& error,
                            const ReplacerHost& host)
{
    if (host.current_exe.empty()) {
        error = "실행 중인 프로그램의 경로를 알 수 없습니다.";
        return false;
    }
    auto environment =
        update_replacer_environment(model::path_to_utf8(host.current_exe),
                                    model::path_to_utf8(downloaded_exe), host.pid, error);
    if (!environment) {
        return false;
    }
    if (host.command_interpreter.empty() || !host.start) {
        error = "이 시스템에는 업데이트를 적용할 명령 처리기가 없습니다.";
        return false;
    }
    const std::filesystem::path folder = downloaded_exe.parent_path();
    // cmd starts in the folder above the download's and names the script relative to it: no
    // character of the temporary folder's own path reaches cmd's command line, and cmd does not
    // start inside the folder it is to remove at the end.
    const std::string folder_name = model::path_to_utf8(folder.filename());
    const bool plain_name =
        !folder_name.empty() && std::all_of(folder_name.begin(), folder_name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-' || c == '.';
        });
    if (!plain_name) {
        error = "업데이트 임시 폴더의 이름이 올바르지 않습니다: " + folder_name;
        return false;
    }
    if (!model::AtomicFile::write(folder / REPLACER_SCRIPT_NAME, update_replacer_script(),
                                  &error)) {
        return false;
    }
    platform::DetachedProcess process;
    process.program = host.command_interpreter;
    process.arguments = {"/d", "/c", folder_name + "\\" + REPLACER_SCRIPT_NAME};
    process.working_dir = folder.parent_path();
    process.environment = std::move(*environment);
    return host.start(process, error);
}

} // namespace qs::update
