#include "platform/detached_process.h"

#include "platform/task_scheduler_tool.h"
#include "platform/win32/win32_text.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string_view>

namespace qs::platform {

namespace {

bool same_name(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment with `extra` set on top, as the sorted, double-NUL-ended block of
// "name=value" strings CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra)
{
    std::vector<std::wstring> entries;
    if (wchar_t* inherited = GetEnvironmentStringsW()) {
        for (const wchar_t* p = inherited; *p != L'\0'; p += wcslen(p) + 1) {
            entries.emplace_back(p);
        }
        FreeEnvironmentStringsW(inherited);
    }
    // The name ends at the first "=" after the first character ("=C:" entries keep theirs).
    const auto name_of = [](const std::wstring& entry) {
        return std::wstring_view(entry).substr(0, entry.find(L'=', 1));
    };
    for (const auto& [name, value] : extra) {
        const std::wstring wide_name = win32::widen(name);
        std::erase_if(entries,
                      [&](const std::wstring& e) { return same_name(name_of(e), wide_name); });
        entries.push_back(wide_name + L"=" + win32::widen(value));
    }
    std::sort(entries.begin(), entries.end(), [&](const std::wstring& a, const std::wstring& b) {
        const auto x = name_of(a);
        const auto y = name_of(b);
        return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                    static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

} // namespace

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
    std::wstring environment;
    if (!process.environment.empty()) {
        environment = environment_block(process.environment);
    }
    if (!CreateProcessW(program.c_str(), wide_command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                        environment.empty() ? nullptr : environment.data(),
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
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
