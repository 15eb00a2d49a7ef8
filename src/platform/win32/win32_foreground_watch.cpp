#include "platform/win32/win32_desktop_api.h"

#include <windows.h>

#include <atomic>
#include <future>
#include <thread>

namespace qs::platform::win32 {

namespace {

class Win32ForegroundWatch;

// An out-of-context WinEvent procedure gets no context of ours; it runs on the thread that set
// the hook, inside that thread's message loop, so the watch of the thread is enough.
thread_local Win32ForegroundWatch* current_watch = nullptr;

class Win32ForegroundWatch final : public ForegroundWatch {
public:
    Win32ForegroundWatch(DesktopApi& desktop, ForegroundListener listener)
        : desktop_(desktop), listener_(std::move(listener))
    {}

    bool start()
    {
        std::promise<bool> hooked;
        auto answer = hooked.get_future();
        thread_ = std::thread([this, &hooked] { run(hooked); });
        if (!answer.get()) {
            thread_.join();
            return false;
        }
        return true;
    }

    ~Win32ForegroundWatch() override
    {
        if (thread_.joinable()) {
            PostThreadMessageW(thread_id_.load(), WM_QUIT, 0, 0);
            thread_.join();
        }
    }

    void report(HWND window)
    {
        if (window == nullptr || window == last_) {
            return;
        }
        last_ = window;
        const ForegroundApp app = foreground_app_of(desktop_, window);
        try {
            listener_(app);
        } catch (...) {
            // The listener's own failure must not end the watch.
        }
    }

private:
    static void CALLBACK on_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG, DWORD,
                                  DWORD)
    {
        if (event == EVENT_SYSTEM_FOREGROUND && object == OBJID_WINDOW &&
            current_watch != nullptr) {
            current_watch->report(window);
        }
    }

    void run(std::promise<bool>& hooked)
    {
        current_watch = this;
        thread_id_ = GetCurrentThreadId();
        // The message queue exists before the hook is set and before anyone may post WM_QUIT.
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND,
                                             nullptr, &on_event, 0, 0, WINEVENT_OUTOFCONTEXT);
        hooked.set_value(hook != nullptr);
        if (hook == nullptr) {
            return;
        }
        // What is in front already counts: the user may have started the program from a game.
        report(GetForegroundWindow());
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        UnhookWinEvent(hook);
        current_watch = nullptr;
    }

    DesktopApi& desktop_;
    ForegroundListener listener_;
    std::atomic<DWORD> thread_id_{0};
    HWND last_ = nullptr;
    std::thread thread_;
};

} // namespace

std::unique_ptr<ForegroundWatch> make_win32_foreground_watch(DesktopApi& desktop,
                                                             ForegroundListener listener)
{
    auto watch = std::make_unique<Win32ForegroundWatch>(desktop, std::move(listener));
    if (!watch->start()) {
        return nullptr;
    }
    return watch;
}

} // namespace qs::platform::win32
