#include "platform/win32/win32_desktop_api.h"

#include "platform/win32/win32_text.h"

#include <windows.h>

namespace qs::platform::win32 {

namespace {

// The DPI calls arrived over several Windows versions (8.1, 10 1607, 10 1703); each is looked
// up at run time so that the program still starts where one is missing, and the callers fall
// back as documented.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForSystemFn = UINT(WINAPI*)();
using SetThreadDpiAwarenessContextFn = HANDLE(WINAPI*)(HANDLE);

constexpr int MDT_EFFECTIVE_DPI_VALUE = 0;

template <typename Fn> Fn lookup(const wchar_t* module, const char* name, bool load)
{
    HMODULE handle = load ? LoadLibraryW(module) : GetModuleHandleW(module);
    if (handle == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

struct DpiCalls {
    GetDpiForMonitorFn dpi_for_monitor =
        lookup<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor", true);
    GetDpiForWindowFn dpi_for_window =
        lookup<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow", false);
    GetDpiForSystemFn dpi_for_system =
        lookup<GetDpiForSystemFn>(L"user32.dll", "GetDpiForSystem", false);
    SetThreadDpiAwarenessContextFn set_thread_context = lookup<SetThreadDpiAwarenessContextFn>(
        L"user32.dll", "SetThreadDpiAwarenessContext", false);
};

const DpiCalls& dpi_calls()
{
    static const DpiCalls calls;
    return calls;
}

class Win32DesktopApi final : public DesktopApi {
public:
    NativeWindow foreground_window() override { return GetForegroundWindow(); }

    std::unique_ptr<ForegroundWatch> watch_foreground(ForegroundListener listener) override
    {
        return make_win32_foreground_watch(*this, std::move(listener));
    }

    std::uint32_t window_thread_process_id(NativeWindow window, std::uint32_t* pid) override
    {
        DWORD process = 0;
        const DWORD thread = GetWindowThreadProcessId(static_cast<HWND>(window), &process);
        if (pid != nullptr) {
            *pid = process;
        }
        return thread;
    }

    bool client_rect(NativeWindow window, ScreenRect& out) override
    {
        RECT r{};
        if (!GetClientRect(static_cast<HWND>(window), &r)) {
            return false;
        }
        out = {r.left, r.top, r.right, r.bottom};
        return true;
    }

    bool client_to_screen(NativeWindow window, ScreenPoint& point) override
    {
        POINT p{point.x, point.y};
        if (!ClientToScreen(static_cast<HWND>(window), &p)) {
            return false;
        }
        point = {p.x, p.y};
        return true;
    }

    std::optional<unsigned> dpi_for_monitor_of_window(NativeWindow window) override
    {
        const auto fn = dpi_calls().dpi_for_monitor;
        if (fn == nullptr) {
            return std::nullopt;
        }
        HMONITOR monitor = MonitorFromWindow(static_cast<HWND>(window), MONITOR_DEFAULTTONEAREST);
        if (monitor == nullptr) {
            return std::nullopt;
        }
        UINT x = 0;
        UINT y = 0;
        if (FAILED(fn(monitor, MDT_EFFECTIVE_DPI_VALUE, &x, &y)) || x == 0) {
            return std::nullopt;
        }
        return x;
    }

    unsigned dpi_for_window(NativeWindow window) override
    {
        const auto fn = dpi_calls().dpi_for_window;
        return fn != nullptr ? fn(static_cast<HWND>(window)) : 0U;
    }

    unsigned dpi_for_system() override
    {
        const auto fn = dpi_calls().dpi_for_system;
        return fn != nullptr ? fn() : 0U;
    }

    std::optional<std::intptr_t> set_thread_dpi_awareness_context(std::intptr_t context) override
    {
        const auto fn = dpi_calls().set_thread_context;
        if (fn == nullptr) {
            return std::nullopt;
        }
        HANDLE previous = fn(reinterpret_cast<HANDLE>(context));
        if (previous == nullptr) {
            return std::nullopt;
        }
        return reinterpret_cast<std::intptr_t>(previous);
    }

    std::string class_name(NativeWindow window) override
    {
        wchar_t buffer[257] = {};
        const int length = GetClassNameW(static_cast<HWND>(window), buffer, 257);
        if (length <= 0) {
            return {};
        }
        return narrow(std::wstring_view(buffer, static_cast<std::size_t>(length)));
    }

    std::string process_image_path(std::uint32_t pid) override
    {
        // The limited right is enough for the image name and is granted for most processes of
        // the same user, elevated ones included.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (process == nullptr) {
            return {};
        }
        wchar_t buffer[1024] = {};
        DWORD size = 1024;
        const BOOL ok = QueryFullProcessImageNameW(process, 0, buffer, &size);
        CloseHandle(process);
        if (!ok || size == 0) {
            return {};
        }
        return narrow(std::wstring_view(buffer, size));
    }

    NativeWindow window_from_point(ScreenPoint point) override
    {
        return WindowFromPoint(POINT{point.x, point.y});
    }

    NativeWindow root_window(NativeWindow window) override
    {
        return GetAncestor(static_cast<HWND>(window), GA_ROOT);
    }

    bool cursor_pos(ScreenPoint& out) override
    {
        POINT p{};
        if (!GetCursorPos(&p)) {
            return false;
        }
        out = {p.x, p.y};
        return true;
    }

    bool set_cursor_pos(ScreenPoint point) override
    {
        return SetCursorPos(point.x, point.y) != FALSE;
    }

    bool get_mouse_params(MouseParams& out) override
    {
        int values[3] = {};
        if (!SystemParametersInfoW(SPI_GETMOUSE, 0, values, 0)) {
            return false;
        }
        out = {values[0], values[1], values[2]};
        return true;
    }

    bool set_mouse_params(const MouseParams& params) override
    {
        int values[3] = {params.threshold1, params.threshold2, params.acceleration};
        // fWinIni 0: the change is neither written to the user profile nor broadcast, so a
        // crash before the restore leaves it only until the next logon.
        return SystemParametersInfoW(SPI_SETMOUSE, 0, values, 0) != FALSE;
    }

    void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                     std::uintptr_t extra_info) override
    {
        ::keybd_event(vk, scan, flags, static_cast<ULONG_PTR>(extra_info));
    }

    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                     std::uintptr_t extra_info) override
    {
        ::mouse_event(flags, static_cast<DWORD>(dx), static_cast<DWORD>(dy), data,
                      static_cast<ULONG_PTR>(extra_info));
    }
};

} // namespace

std::unique_ptr<DesktopApi> make_win32_desktop_api()
{
    return std::make_unique<Win32DesktopApi>();
}

} // namespace qs::platform::win32
