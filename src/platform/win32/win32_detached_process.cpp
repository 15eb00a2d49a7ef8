#include "platform/detached_process.h"

#include "platform/task_scheduler_tool.h"
#include "platform/win32/win32_text.h"

#include <windows.h>

namespace qs::platform {

bool start_detached_process(const DetachedProcess& process, std::string& error)
{
    std::vector<std::string> argv{win32::narrow(process.program.wstring())};
    argv.insert(argv.end(), process.arguments.begin(), process.arguments.end());
    std::wstring wide_command = win32::widen(windows_command_line(argv));
    const std::wstring program = process.program.wstring();
    const std::wstring folder = process.working_dir.wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), wide_command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        error = "CreateProcess failed (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

std::filesystem::path system_command_interpreter()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return std::filesystem::path(std::wstring(folder, length)) / L"cmd.exe";
}

} // namespace qs::platform
