#pragma once

// The X11 desktop's inside, shared by its source files (connection and errors, grabs, event
// translation, windows, pointer and software input); nothing outside platform/x11 includes it.

#include "platform/event_tick_estimate.h"
#include "platform/x11/x11_desktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <optional>
#include <set>

namespace qs::platform::x11 {

// Longest wait for the hook procedures' answer while the server holds a grabbed device frozen;
// a later answer lets the event through, as Windows does after its hook time-out.
inline constexpr double HOOK_TIMEOUT_SECONDS = 0.5;
// How long an edge our own keybd_event sent is awaited to be marked as injected.
inline constexpr double INJECTED_MATCH_SECONDS = 1.0;
// Bytes of the input thread's wake pipe besides a plain wake-up: written by the job control
// signal handlers, which may do nothing else.
inline constexpr char WAKE_STOP = 'T';
inline constexpr char WAKE_CONTINUE = 'C';

double now_seconds();
// The steady clock in whole milliseconds, wrapping as the server's count does.
std::uint32_t local_millisecond_count();
Window window_of(NativeWindow window);
NativeWindow native_of(Window window);
// Where the pointer is on the screen of `root`, asked of the server.
std::optional<ScreenPoint> query_pointer(Display* display, Window root);

struct X11Desktop::Impl {
    X11Desktop* owner = nullptr;
    LogFn log;
    Display* in = nullptr;    // the input thread's alone: selections, grabs, events
    Display* query = nullptr; // everyone else's, under query_mutex
    mutable std::mutex query_mutex;
    Window root = None;
    int xi_opcode = 0;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::atomic<bool> stop{false};

    // Requests for the input thread.
    std::mutex request_mutex;
    std::optional<ArmedTriggers> armed_request;

    // Input thread state.
    ArmedTriggers armed;
    GrabSet grabs;
    std::vector<int> grab_keyboards;
    std::vector<int> grab_pointers;
    std::set<int> grab_keycodes;
    std::set<int> grab_buttons;
    struct PendingRaw {
        int type = 0;
        int detail = 0;
        int source = 0;
        std::uint32_t time = 0;
    };
    std::deque<PendingRaw> pending;
    bool sync_needed = false;
    // The keyboard extension's first event code (-1 without it), and whether a layout or key
    // map change since the last grab asks for the grabs to be made again.
    int xkb_event_base = -1;
    bool keymap_changed = false;
    // Stopped by job control: the grabs are let go and stay so until the program continues.
    bool suspended = false;
    // While the events of a stop are read after it: presses are dropped (their keys reached the
    // windows while nobody answered for the triggers), releases still reach the hooks.
    bool dropping_presses = false;
    int pointer_x = 0;
    int pointer_y = 0;
    // The server's millisecond count, learnt from the events as they are read (any thread
    // reads it through event_tick_count).
    EventTickEstimate server_ticks;

    // Devices (read by raw_input_device_name from any thread).
    mutable std::mutex devices_mutex;
    std::vector<DeviceEntry> devices;
    std::map<int, DeviceKind> kinds;

    mutable GrabSet grabs_copy;
    mutable std::mutex grabs_copy_mutex;

    // Edges our keybd_event sent: (keycode, pressed) -> times.
    std::mutex injected_mutex;
    std::multimap<std::pair<int, bool>, double> injected;

    ~Impl();

    // Connection (x11_desktop.cpp).
    void warn(const std::string& line) const;
    void poke() const;
    void read_devices();
    DeviceKind kind_of(int device) const;
    void run();
    // Reads the wake pipe; answers the job control requests it carried.
    void read_wake_pipe();

    // Grabs (x11_grabs.cpp).
    std::uint32_t num_lock_mask() const;
    std::vector<int> keycodes_for(std::uint32_t keysym) const;
    void ungrab_all();
    void apply_grabs();
    // Job control: every grab let go (a grabbed key pressed while the program is stopped would
    // freeze the keyboard of the whole session), then the process stops; after it continues the
    // grabs come back.
    void suspend_for_stop();
    void resume_after_stop();
    // The key map or layout changed: the triggers' keys may sit on other key codes now.
    void regrab_after_keymap_change();

    // Event translation (x11_events.cpp).
    bool take_injected(int keycode, bool pressed);
    std::uint32_t keysym_of(int keycode, unsigned effective_mods) const;
    void observe_key(int type, int keycode, std::uint32_t time);
    void observe_button(int type, int button, std::uint32_t time);
    void refresh_pointer_position();
    void observe(const PendingRaw& raw);
    void flush_pending();
    // Every input event as it is read: its stamp against the local clock.
    void note_server_time(Time time);
    void on_raw(const XIRawEvent* e);
    void on_device(const XIDeviceEvent* e);
    void handle(XEvent& ev);
    void drain();
};

} // namespace qs::platform::x11
