// The X11 desktop against a real X server: a private Xvfb that the suite starts itself (skipped
// when Xvfb is not installed). Windows, cursor, pointer settings, key state and software input
// through Xlib, EWMH and XTEST; the hooks hear observed keys on their own thread; the grabs follow
// the armed triggers, and a grabbed key is swallowed or handed back by the hook's answer.
// GoogleTest before Xlib, whose macros (None, Bool, Status) would break its templates.
#include <gtest/gtest.h>

#include "platform/win_values.h"
#include "platform/x11/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qs::platform::x11 {
namespace {

using namespace std::chrono_literals;

template <typename Pred> bool eventually(Pred pred, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

class X11Server : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::mt19937 random(static_cast<unsigned>(getpid()));
        for (int attempt = 0; attempt < 20 && pid_ == 0; ++attempt) {
            const int n = 800 + static_cast<int>(random() % 190);
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
                continue;
            }
            display_ = ":" + std::to_string(n);
            std::vector<std::string> args = {"Xvfb",        display_,    "-screen", "0",
                                             "1024x768x24", "-nolisten", "tcp",     "-noreset"};
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0) {
                return; // no Xvfb: every test skips
            }
            pid_ = pid;
            Display* probe = nullptr;
            eventually([&] { return (probe = XOpenDisplay(display_.c_str())) != nullptr; },
                       20000ms);
            if (probe == nullptr) {
                stop_server();
                continue;
            }
            XCloseDisplay(probe);
        }
        if (pid_ != 0) {
            std::string error;
            desktop_ = X11Desktop::open(display_, nullptr, &error).release();
            ASSERT_NE(desktop_, nullptr) << error;
        }
    }

    static void TearDownTestSuite()
    {
        delete desktop_;
        desktop_ = nullptr;
        stop_server();
    }

    static void stop_server()
    {
        if (pid_ != 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

    void SetUp() override
    {
        if (desktop_ == nullptr) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        user_ = XOpenDisplay(display_.c_str());
        ASSERT_NE(user_, nullptr);
    }

    void TearDown() override
    {
        if (desktop_ != nullptr) {
            desktop_->arm_triggers({});
        }
        if (user_ != nullptr) {
            XCloseDisplay(user_);
        }
    }

    // A mapped, focused window of "another program" at (50, 60), 200 x 100.
    Window open_window(bool keys)
    {
        const int screen = DefaultScreen(user_);
        Window w = XCreateSimpleWindow(user_, RootWindow(user_, screen), 50, 60, 200, 100, 0, 0, 0);
        XClassHint hint{const_cast<char*>("probe"), const_cast<char*>("QsProbe")};
        XSetClassHint(user_, w, &hint);
        const unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(user_, w, XInternAtom(user_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XSelectInput(user_, w, StructureNotifyMask | (keys ? KeyPressMask | KeyReleaseMask : 0));
        XMapWindow(user_, w);
        for (;;) {
            XEvent ev;
            XNextEvent(user_, &ev);
            if (ev.type == MapNotify) {
                break;
            }
        }
        XSetInputFocus(user_, w, RevertToPointerRoot, CurrentTime);
        XSync(user_, False);
        return w;
    }

    // The keysyms of the key presses the window received within `wait`.
    std::vector<KeySym> presses_received(std::chrono::milliseconds wait)
    {
        std::vector<KeySym> out;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(user_) > 0) {
                XEvent ev;
                XNextEvent(user_, &ev);
                if (ev.type == MappingNotify) {
                    XRefreshKeyboardMapping(&ev.xmapping);
                }
                if (ev.type == KeyPress) {
                    out.push_back(XLookupKeysym(&ev.xkey, 0));
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return out;
    }

    // The user presses and releases a key (XTEST from a connection of its own, as xdotool).
    void user_taps(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(user_, sym);
        XTestFakeKeyEvent(user_, code, True, CurrentTime);
        XTestFakeKeyEvent(user_, code, False, CurrentTime);
        XFlush(user_);
    }

    static inline pid_t pid_ = 0;
    static inline std::string display_;
    static inline X11Desktop* desktop_ = nullptr;
    Display* user_ = nullptr;
};

// A hook on a thread of its own that records the key edges and swallows the listed virtual keys.
class RecordingHook {
public:
    RecordingHook(X11Desktop& desktop, std::vector<std::uint32_t> swallowed)
        : desktop_(desktop), swallowed_(std::move(swallowed))
    {
        thread_ = std::thread([this] {
            desktop_.ensure_message_queue();
            thread_id_ = desktop_.current_thread_id();
            desktop_.set_keyboard_hook(
                [this](int, std::uintptr_t wparam, const KeyboardHookRecord& r) -> std::intptr_t {
                    std::lock_guard lk(m_);
                    edges_.push_back({r.vk_code, wparam == wm::KEYDOWN, r.flags, r.time});
                    return std::find(swallowed_.begin(), swallowed_.end(), r.vk_code) !=
                                   swallowed_.end()
                               ? 1
                               : 0;
                });
            ready_ = true;
            ThreadMessage msg;
            while (desktop_.get_message(msg) > 0) {
            }
        });
        eventually([&] { return ready_.load(); });
    }
    ~RecordingHook()
    {
        desktop_.post_thread_message(thread_id_, wm::QUIT, 0, 0);
        thread_.join();
    }
    struct Edge {
        std::uint32_t vk;
        bool pressed;
        std::uint32_t flags;
        std::uint32_t time;
    };
    std::vector<Edge> edges()
    {
        std::lock_guard lk(m_);
        return edges_;
    }
    bool heard(std::uint32_t vk, bool pressed)
    {
        for (const Edge& e : edges()) {
            if (e.vk == vk && e.pressed == pressed) {
                return true;
            }
        }
        return false;
    }

private:
    X11Desktop& desktop_;
    std::vector<std::uint32_t> swallowed_;
    std::thread thread_;
    std::atomic<ThreadId> thread_id_{0};
    std::atomic<bool> ready_{false};
    std::mutex m_;
    std::vector<Edge> edges_;
};

TEST_F(X11Server, WindowsCursorAndPointerSettingsComeFromTheServer)
{
    const Window w = open_window(false);
    const NativeWindow native = reinterpret_cast<NativeWindow>(static_cast<std::uintptr_t>(w));
    EXPECT_EQ(desktop_->foreground_window(), native);
    std::uint32_t pid = 0;
    EXPECT_NE(desktop_->window_thread_process_id(native, &pid), 0u);
    EXPECT_EQ(pid, static_cast<std::uint32_t>(getpid()));
    EXPECT_NE(desktop_->process_image_path(pid).find("qs_x11_tests"), std::string::npos);
    ScreenRect rect;
    ASSERT_TRUE(desktop_->client_rect(native, rect));
    EXPECT_EQ(rect, (ScreenRect{0, 0, 200, 100}));
    ScreenPoint point{10, 20};
    ASSERT_TRUE(desktop_->client_to_screen(native, point));
    EXPECT_EQ(point, (ScreenPoint{60, 80}));
    EXPECT_EQ(desktop_->class_name(native), "QsProbe");
    EXPECT_EQ(desktop_->window_from_point({70, 70}), native);
    EXPECT_EQ(desktop_->root_window(native), native);
    EXPECT_EQ(desktop_->dpi_for_system(), 96u);
    EXPECT_EQ(desktop_->dpi_for_window(native), 96u);
    EXPECT_EQ(desktop_->window_thread_process_id(nullptr, nullptr), 0u);

    ASSERT_TRUE(desktop_->set_cursor_pos({123, 234}));
    ScreenPoint cursor;
    ASSERT_TRUE(desktop_->cursor_pos(cursor));
    EXPECT_EQ(cursor, (ScreenPoint{123, 234}));
    desktop_->mouse_event(mouse_flag::MOVE, 7, -4, 0, 0);
    EXPECT_TRUE(eventually([&] {
        ScreenPoint p;
        return desktop_->cursor_pos(p) && p == ScreenPoint{130, 230};
    }));

    for (const MouseParams& params : {MouseParams{4, 4, 1}, MouseParams{0, 0, 0}}) {
        ASSERT_TRUE(desktop_->set_mouse_params(params));
        MouseParams read;
        ASSERT_TRUE(desktop_->get_mouse_params(read));
        EXPECT_EQ(read, params);
    }
    XDestroyWindow(user_, w);
}

TEST_F(X11Server, SoftwareKeysAreHeardAsInjectedAndShowInTheKeyState)
{
    RecordingHook hook(*desktop_, {});
    desktop_->keybd_event('K', 0, 0, 0);
    EXPECT_TRUE(eventually([&] { return desktop_->get_async_key_state('K') < 0; }));
    EXPECT_TRUE(eventually([&] { return hook.heard('K', true); }));
    desktop_->keybd_event('K', 0, keybd_flag::KEYUP, 0);
    EXPECT_TRUE(eventually([&] { return desktop_->get_async_key_state('K') == 0; }));
    EXPECT_TRUE(eventually([&] { return hook.heard('K', false); }));
    for (const auto& edge : hook.edges()) {
        EXPECT_NE(edge.flags & llkhf_bits::INJECTED, 0u) << "our own keybd_event";
    }
    // The server's count, as the desktop learns it from the stamps, is known now and not
    // behind the last stamp: a hook call can tell how late it comes (a recording measures its
    // gaps by it).
    ASSERT_FALSE(hook.edges().empty());
    const std::uint32_t count = desktop_->event_tick_count();
    EXPECT_NE(count, 0u);
    EXPECT_LT(count - hook.edges().back().time, 5'000u) << "the count wrapped below the stamp";
}

// A mouse hook on a thread of its own that records the button edges with their positions.
class RecordingMouseHook {
public:
    explicit RecordingMouseHook(X11Desktop& desktop) : desktop_(desktop)
    {
        thread_ = std::thread([this] {
            desktop_.ensure_message_queue();
            thread_id_ = desktop_.current_thread_id();
            desktop_.set_mouse_hook(
                [this](int, std::uintptr_t wparam, const MouseHookRecord& r) -> std::intptr_t {
                    std::lock_guard lk(m_);
                    clicks_.push_back({wparam, r.x, r.y});
                    return 0;
                });
            ready_ = true;
            ThreadMessage msg;
            while (desktop_.get_message(msg) > 0) {
            }
        });
        eventually([&] { return ready_.load(); });
    }
    ~RecordingMouseHook()
    {
        desktop_.post_thread_message(thread_id_, wm::QUIT, 0, 0);
        thread_.join();
    }
    struct Click {
        std::uintptr_t wparam;
        int x;
        int y;
        bool operator==(const Click&) const = default;
        friend void PrintTo(const Click& c, std::ostream* os)
        {
            *os << "0x" << std::hex << c.wparam << std::dec << " at " << c.x << "," << c.y;
        }
    };
    std::vector<Click> clicks()
    {
        std::lock_guard lk(m_);
        return clicks_;
    }

private:
    X11Desktop& desktop_;
    std::thread thread_;
    std::atomic<ThreadId> thread_id_{0};
    std::atomic<bool> ready_{false};
    std::mutex m_;
    std::vector<Click> clicks_;
};

// An observed click (nothing grabbed) is heard where the pointer is when it happens, also after
// the pointer moved without any grabbed event in between: the recording's stop control and the
// coordinate capture compare these positions with their own rectangles.
TEST_F(X11Server, AnObservedClickIsHeardWhereThePointerIs)
{
    RecordingMouseHook hook(*desktop_);
    const int screen = DefaultScreen(user_);
    const std::vector<RecordingMouseHook::Click> expected{{wm::LBUTTONDOWN, 120, 90},
                                                          {wm::LBUTTONUP, 120, 90},
                                                          {wm::RBUTTONDOWN, 300, 200},
                                                          {wm::RBUTTONUP, 300, 200}};
    XTestFakeMotionEvent(user_, screen, 120, 90, CurrentTime);
    XTestFakeButtonEvent(user_, 1, True, CurrentTime);
    XTestFakeButtonEvent(user_, 1, False, CurrentTime);
    XSync(user_, False);
    ASSERT_TRUE(eventually([&] { return hook.clicks().size() >= 2; }));
    XTestFakeMotionEvent(user_, screen, 300, 200, CurrentTime);
    XTestFakeButtonEvent(user_, 3, True, CurrentTime);
    XTestFakeButtonEvent(user_, 3, False, CurrentTime);
    XSync(user_, False);
    ASSERT_TRUE(eventually([&] { return hook.clicks().size() >= 4; }));
    EXPECT_EQ(hook.clicks(), expected);
}

TEST_F(X11Server, GrabsFollowTheArmedTriggersAndTheHookDecides)
{
    const Window w = open_window(true);
    desktop_->arm_triggers(
        {{{vk::F1 + 1, 0}, {vk::F1 + 2, vk::CONTROL}}, {ArmedMouseTrigger::right_button}});
    ASSERT_TRUE(eventually([&] {
        const GrabSet grabs = desktop_->grabs_in_force();
        return grabs.keys.size() == 2 && grabs.buttons == std::vector<int>{3};
    }));
    {
        // F2 swallowed: the hook hears both edges, the window nothing; an ordinary key is only
        // observed and reaches the window.
        RecordingHook hook(*desktop_, {vk::F1 + 1});
        user_taps(0xFFBF); // F2
        user_taps('m');
        EXPECT_EQ(presses_received(600ms), (std::vector<KeySym>{'m'}));
        EXPECT_TRUE(hook.heard(vk::F1 + 1, true));
        EXPECT_TRUE(hook.heard(vk::F1 + 1, false));
        EXPECT_TRUE(hook.heard('M', true));
        for (const auto& edge : hook.edges()) {
            EXPECT_EQ(edge.flags & llkhf_bits::INJECTED, 0u) << "another program's XTEST input";
        }
    }
    {
        // Passed on: the grabbed press is handed back to the window.
        RecordingHook hook(*desktop_, {});
        user_taps(0xFFBF);
        EXPECT_EQ(presses_received(600ms), (std::vector<KeySym>{0xFFBF}));
        EXPECT_TRUE(hook.heard(vk::F1 + 1, true));
    }
    desktop_->arm_triggers({});
    ASSERT_TRUE(eventually([&] { return desktop_->grabs_in_force() == GrabSet{}; }));
    {
        // Nothing armed: even a swallowing hook cannot keep F2 from the window.
        RecordingHook hook(*desktop_, {vk::F1 + 1});
        user_taps(0xFFBF);
        EXPECT_EQ(presses_received(600ms), (std::vector<KeySym>{0xFFBF}));
        EXPECT_TRUE(eventually([&] { return hook.heard(vk::F1 + 1, true); }));
    }
    XDestroyWindow(user_, w);
}

// The keys of "w" and "z" swapped under the program, as a switch to a French layout does: the
// grab moves to the key that now types "w", and the key that typed it reaches its window.
TEST_F(X11Server, GrabsFollowAKeyMapChange)
{
    const KeyCode w_key = XKeysymToKeycode(user_, 'w');
    const KeyCode z_key = XKeysymToKeycode(user_, 'z');
    ASSERT_NE(w_key, 0);
    ASSERT_NE(z_key, 0);
    auto map_key = [&](KeyCode code, KeySym lower, KeySym upper) {
        KeySym syms[2] = {lower, upper};
        XChangeKeyboardMapping(user_, code, 2, syms, 1);
    };
    auto grabbed_key = [&] {
        const GrabSet grabs = desktop_->grabs_in_force();
        return grabs.keys.size() == 1 ? grabs.keys[0].keycode : -1;
    };
    auto tap_code = [&](KeyCode code) {
        XTestFakeKeyEvent(user_, code, True, CurrentTime);
        XTestFakeKeyEvent(user_, code, False, CurrentTime);
        XFlush(user_);
    };
    const Window w = open_window(true);
    desktop_->arm_triggers({{{'W', 0}}, {}});
    ASSERT_TRUE(eventually([&] { return grabbed_key() == w_key; }));

    map_key(w_key, 'z', 'Z');
    map_key(z_key, 'w', 'W');
    XSync(user_, False);
    EXPECT_TRUE(eventually([&] { return grabbed_key() == z_key; }))
        << "grabbed key code " << grabbed_key() << ", \"w\" is on " << int(z_key) << " now";
    {
        RecordingHook hook(*desktop_, {'W'});
        tap_code(z_key); // types "w" now: swallowed
        tap_code(w_key); // types "z" now: reaches the window
        EXPECT_EQ(presses_received(600ms), (std::vector<KeySym>{'z'}));
        EXPECT_TRUE(hook.heard('W', true));
        EXPECT_TRUE(hook.heard('Z', true));
    }

    // The suite shares the server: the keys go back where they were.
    map_key(w_key, 'w', 'W');
    map_key(z_key, 'z', 'Z');
    XSync(user_, False);
    EXPECT_TRUE(eventually([&] { return grabbed_key() == w_key; }));
    XDestroyWindow(user_, w);
}

TEST_F(X11Server, ForegroundWatchFollowsTheFocusAndTheWindowManagersActiveWindow)
{
    std::mutex lock;
    std::vector<ForegroundApp> seen;
    auto watch = desktop_->watch_foreground([&](const ForegroundApp& app) {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(app);
    });
    ASSERT_NE(watch, nullptr);
    const auto last_seen = [&]() -> ForegroundApp {
        std::lock_guard<std::mutex> guard(lock);
        return seen.empty() ? ForegroundApp{} : seen.back();
    };
    const auto native = [](Window w) {
        return reinterpret_cast<NativeWindow>(static_cast<std::uintptr_t>(w));
    };
    const auto window_of_class = [&](const char* name, const char* klass) {
        // Named before it is mapped and focused, as a program's window is.
        const int screen = DefaultScreen(user_);
        Window w = XCreateSimpleWindow(user_, RootWindow(user_, screen), 50, 60, 200, 100, 0, 0, 0);
        XClassHint hint{const_cast<char*>(name), const_cast<char*>(klass)};
        XSetClassHint(user_, w, &hint);
        const unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(user_, w, XInternAtom(user_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(user_, w);
        XSync(user_, False);
        EXPECT_TRUE(eventually([&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(user_, w, &attributes) != 0 &&
                   attributes.map_state == IsViewable;
        }));
        XSetInputFocus(user_, w, RevertToPointerRoot, CurrentTime);
        XSync(user_, False);
        return w;
    };

    // No window manager (bare Xvfb): the input focus is the window in front.
    const Window alpha = window_of_class("alpha", "Alpha");
    ASSERT_TRUE(eventually([&] { return last_seen().window == native(alpha); }));
    const ForegroundApp first = last_seen();
    EXPECT_EQ(first.pid, static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(first.names, (std::vector<std::string>{"qs_x11_tests", "alpha", "Alpha"}));
    const Window beta = window_of_class("beta", "Beta");
    ASSERT_TRUE(eventually([&] { return last_seen().window == native(beta); }));
    EXPECT_EQ(last_seen().names, (std::vector<std::string>{"qs_x11_tests", "beta", "Beta"}));

    // A window manager announces its active window on the root; it wins over the focus.
    const Atom active = XInternAtom(user_, "_NET_ACTIVE_WINDOW", False);
    const unsigned long value = alpha;
    XChangeProperty(user_, DefaultRootWindow(user_), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(user_, False);
    EXPECT_TRUE(eventually([&] { return last_seen().window == native(alpha); }));
    std::size_t reports = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        reports = seen.size();
    }
    std::this_thread::sleep_for(500ms);
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(seen.size(), reports) << "an unchanged foreground was reported again";
    }

    // The suite shares the server: no window manager is left behind.
    XDeleteProperty(user_, DefaultRootWindow(user_), active);
    watch.reset();
    XDestroyWindow(user_, alpha);
    XDestroyWindow(user_, beta);
    XSync(user_, False);
}

} // namespace
} // namespace qs::platform::x11
