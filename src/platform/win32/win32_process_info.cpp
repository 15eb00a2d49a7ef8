#include "platform/process_info.h"
#include "platform/win32/win32_text.h"

#include <string>
#include <windows.h>

namespace qs::platform {

std::uint32_t current_process_id()
{
    return static_cast<std::uint32_t>(GetCurrentProcessId());
}

void set_current_thread_name(const char* name)
{
    if (name == nullptr) {
        return;
    }
    // SetThreadDescription exists from Windows 10 1607 on; older systems (and Wine builds
    // without it) simply keep the thread unnamed, so it is looked up instead of linked.
    using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) {
        return;
    }
    auto fn = reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (fn == nullptr) {
        return;
    }
    std::wstring wide;
    for (const char* p = name; *p != '\0'; ++p) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    }
    fn(GetCurrentThread(), wide.c_str());
}

bool local_time(std::time_t t, std::tm& out)
{
    return ::localtime_s(&out, &t) == 0;
}

std::string environment_variable(const char* name)
{
    if (name == nullptr) {
        return {};
    }
    const std::wstring wide_name = win32::widen(name);
    DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    size = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    value.resize(size);
    return win32::narrow(value);
}

} // namespace qs::platform
