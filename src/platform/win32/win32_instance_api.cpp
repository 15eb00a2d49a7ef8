#include "platform/instance_api.h"
#include "platform/win32/win32_text.h"

#include <windows.h>

#include <cstdio>

#include <shellapi.h>

namespace qs::platform {
namespace {

class Win32InstanceApi final : public InstanceApi {
public:
    NamedObject create_named_event(const std::string& name) override
    {
        const std::wstring wide = win32::widen(name);
        HANDLE h = CreateEventW(nullptr, FALSE, FALSE, wide.c_str());
        // Read before anything else runs (a destructor may call into the system).
        const DWORD last_error = GetLastError();
        return {h, h && last_error == ERROR_ALREADY_EXISTS};
    }

    NamedObject create_named_mutex(const std::string& name) override
    {
        const std::wstring wide = win32::widen(name);
        HANDLE h = CreateMutexW(nullptr, FALSE, wide.c_str());
        const DWORD last_error = GetLastError();
        return {h, h && last_error == ERROR_ALREADY_EXISTS};
    }

    bool set_event(NativeHandle event) override
    {
        return event && SetEvent(static_cast<HANDLE>(event)) != FALSE;
    }

    bool wait_event(NativeHandle event) override
    {
        return event && WaitForSingleObject(static_cast<HANDLE>(event), INFINITE) == WAIT_OBJECT_0;
    }

    void close_handle(NativeHandle handle) override
    {
        if (handle) {
            CloseHandle(static_cast<HANDLE>(handle));
        }
    }

    NativeWindow find_window_with_title_prefix(const std::string& prefix) override
    {
        struct Search {
            std::wstring prefix;
            HWND found = nullptr;
        } search{win32::widen(prefix)};
        // EnumWindows lists hidden top-level windows too, so a copy hidden in the tray is found.
        EnumWindows(
            [](HWND hwnd, LPARAM lparam) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lparam);
                int len = GetWindowTextLengthW(hwnd);
                if (len <= 0) {
                    return TRUE;
                }
                std::wstring title(static_cast<std::size_t>(len) + 1, L'\0');
                int got = GetWindowTextW(hwnd, title.data(), len + 1);
                title.resize(static_cast<std::size_t>(got > 0 ? got : 0));
                if (title.compare(0, s->prefix.size(), s->prefix) == 0) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    bool post_message(NativeWindow window, unsigned message, std::uintptr_t wparam,
                      std::intptr_t lparam) override
    {
        return window && PostMessageW(static_cast<HWND>(window), message, wparam, lparam) != FALSE;
    }
};

template <typename Fn> Fn load_proc(const wchar_t* module, const char* name)
{
    HMODULE lib = LoadLibraryW(module);
    if (!lib) {
        return nullptr;
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

} // namespace

std::unique_ptr<InstanceApi> make_native_instance_api(const std::filesystem::path&)
{
    return std::make_unique<Win32InstanceApi>();
}

void enable_dpi_awareness()
{
    // shcore's SetProcessDpiAwareness exists from Windows 8.1 on; older systems only know the
    // system-wide awareness of user32. The returned status is deliberately not examined.
    using SetAwareness = HRESULT(WINAPI*)(int);
    if (auto fn = load_proc<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
        fn(2); // PROCESS_PER_MONITOR_DPI_AWARE
        return;
    }
    using SetAware = BOOL(WINAPI*)();
    if (auto fn = load_proc<SetAware>(L"user32.dll", "SetProcessDPIAware")) {
        fn();
    }
}

void restrict_library_search_to_program_folder()
{
    // A DLL planted in the current folder or a PATH folder must never be loaded in place of one
    // that ships beside the program (or is missing from it).
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L"");
}

void set_app_user_model_id(const std::string& id)
{
    using SetId = HRESULT(WINAPI*)(PCWSTR);
    if (auto fn = load_proc<SetId>(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID")) {
        fn(win32::widen(id).c_str());
    }
}

void end_process_after_shutdown(int code)
{
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
}

std::filesystem::path executable_path()
{
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            return {};
        }
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

} // namespace qs::platform
