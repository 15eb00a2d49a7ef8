#include "board_emulator/xtest_hid_sink.h"

#include "board_emulator/board_key_keysyms.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace qs::emu {

namespace {

constexpr const char* kMasterName = "Quillstream board";
constexpr const char* kPointerName = "Quillstream board pointer";
constexpr const char* kKeyboardName = "Quillstream board keyboard";
constexpr const char* kCorePointerName = "Virtual core pointer";

// Xlib's default error handler ends the process, and some errors are part of normal life here:
// the focus window can vanish between our query and XISetFocus. Errors on the sinks' connections
// are recorded for the thread that made the request (Xlib reports them inside that call, and
// each connection is used only under its sink's mutex); errors on other connections go to the
// handler that was there before.
std::mutex g_handler_mutex;
std::set<Display*> g_sink_displays;
XErrorHandler g_previous_handler = nullptr;
bool g_handler_installed = false;
thread_local int t_error_code = 0;

int on_x_error(Display* display, XErrorEvent* event)
{
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lk(g_handler_mutex);
        if (g_sink_displays.contains(display)) {
            t_error_code = event->error_code;
            return 0;
        }
        previous = g_previous_handler;
    }
    return previous ? previous(display, event) : 0;
}

void watch_errors(Display* display)
{
    std::lock_guard lk(g_handler_mutex);
    if (!g_handler_installed) {
        g_previous_handler = XSetErrorHandler(on_x_error);
        g_handler_installed = true;
    }
    g_sink_displays.insert(display);
}

void close_watched(Display* display)
{
    XCloseDisplay(display);
    std::lock_guard lk(g_handler_mutex);
    g_sink_displays.erase(display);
}

// Runs the requests made so far and answers the X error code they caused (0: none).
int sync_errors(Display* display)
{
    t_error_code = 0;
    XSync(display, False);
    const int code = t_error_code;
    t_error_code = 0;
    return code;
}

// Device id of the device called `name` with that use, or -1.
int find_device(Display* display, const char* name, int use)
{
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
    int id = -1;
    for (int i = 0; info && i < count; ++i) {
        if (info[i].use == use && info[i].name && std::string(info[i].name) == name) {
            id = info[i].deviceid;
            break;
        }
    }
    if (info) {
        XIFreeDeviceInfo(info);
    }
    return id;
}

bool remove_master(Display* display, int device_id)
{
    XIRemoveMasterInfo remove{};
    remove.type = XIRemoveMaster;
    remove.deviceid = device_id;
    remove.return_mode = XIFloating;
    XIChangeHierarchy(display, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
    return sync_errors(display) == 0;
}

} // namespace

std::unique_ptr<XTestHidSink> XTestHidSink::open(const std::string& display_name,
                                                 std::string& error)
{
    const char* env = std::getenv("DISPLAY");
    const std::string shown = !display_name.empty() ? display_name : (env ? env : "");
    if (shown.empty()) {
        error = "no X display given and DISPLAY is not set";
        return nullptr;
    }
    const char* const name = display_name.empty() ? nullptr : display_name.c_str();
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        error = "cannot open X display \"" + shown + "\"";
        return nullptr;
    }
    watch_errors(display);
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        close_watched(display);
        error = "X display \"" + shown + "\" has no XTEST extension";
        return nullptr;
    }
    int xi_opcode = 0;
    int xi_major = 2;
    int xi_minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &event_base, &error_base) ||
        XIQueryVersion(display, &xi_major, &xi_minor) != Success ||
        xi_major * 100 + xi_minor < 202) {
        close_watched(display);
        error = "X display \"" + shown +
                "\" has no XInput 2.2, which the board's own keyboard device needs";
        return nullptr;
    }

    // A master of our name that is still there belongs to an emulator that was killed before it
    // could remove it; left in place it would be ambiguous and its keys possibly stuck.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int stale = find_device(display, kKeyboardName, XIMasterKeyboard);
        if (stale < 0 || !remove_master(display, stale)) {
            break;
        }
    }
    if (find_device(display, kKeyboardName, XIMasterKeyboard) >= 0) {
        close_watched(display);
        error = std::string("cannot remove the stale X input device \"") + kKeyboardName +
                "\" on display \"" + shown + "\"";
        return nullptr;
    }

    // A client that never chose gets the first master pointer once it first needs one, which
    // with a second master around need not be the core one; buttons, motion and the focus query
    // must be the core pointer's.
    if (const int core = find_device(display, kCorePointerName, XIMasterPointer); core >= 0) {
        XISetClientPointer(display, None, core);
    }

    XIAddMasterInfo add{};
    add.type = XIAddMaster;
    add.name = const_cast<char*>(kMasterName);
    add.send_core = True;
    add.enable = True;
    XIChangeHierarchy(display, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
    const int add_error = sync_errors(display);
    const int pointer_id = find_device(display, kPointerName, XIMasterPointer);
    const int keyboard_id = find_device(display, kKeyboardName, XIMasterKeyboard);
    if (add_error != 0 || pointer_id < 0 || keyboard_id < 0) {
        if (pointer_id >= 0) {
            remove_master(display, pointer_id);
        }
        close_watched(display);
        error = std::string("cannot create the X input device \"") + kMasterName +
                "\" on display \"" + shown + "\"";
        return nullptr;
    }

    Display* key_display = XOpenDisplay(name);
    if (key_display != nullptr) {
        watch_errors(key_display);
        XISetClientPointer(key_display, None, pointer_id);
        if (sync_errors(key_display) != 0) {
            close_watched(key_display);
            key_display = nullptr;
        }
    }
    if (key_display == nullptr) {
        remove_master(display, pointer_id);
        close_watched(display);
        error = "cannot open a connection for the board's keyboard to X display \"" + shown + "\"";
        return nullptr;
    }
    // Hardware input keeps flowing while another client grabs the server; so must ours, or a
    // grabbing client would see the board freeze.
    XTestGrabControl(display, True);
    XTestGrabControl(key_display, True);
    return std::unique_ptr<XTestHidSink>(
        new XTestHidSink(display, key_display, pointer_id, keyboard_id));
}

XTestHidSink::XTestHidSink(_XDisplay* display, _XDisplay* key_display, int pointer_id,
                           int keyboard_id)
    : display_(display), key_display_(key_display), pointer_id_(pointer_id),
      keyboard_id_(keyboard_id)
{}

XTestHidSink::~XTestHidSink()
{
    std::lock_guard lk(mutex_);
    bool keys_held = false;
    for (const auto& [keycode, holders] : keycode_holders_) {
        keys_held = keys_held || holders > 0;
    }
    if (keys_held) {
        follow_core_focus();
    }
    for (const auto& [keycode, holders] : keycode_holders_) {
        if (holders > 0) {
            XTestFakeKeyEvent(key_display_, keycode, False, CurrentTime);
        }
    }
    for (unsigned b : held_buttons_) {
        XTestFakeButtonEvent(display_, b, False, CurrentTime);
    }
    // XSync, not XFlush: the releases must have been carried out, through our keyboard and in
    // order with the keys, before the master goes and the connections close.
    XSync(key_display_, False);
    XSync(display_, False);
    remove_master(display_, pointer_id_);
    close_watched(key_display_);
    close_watched(display_);
}

void XTestHidSink::remember_unmapped(const std::string& name)
{
    if (std::find(unmapped_.begin(), unmapped_.end(), name) == unmapped_.end()) {
        unmapped_.push_back(name);
    }
}

void XTestHidSink::follow_core_focus()
{
    // Asked on the core connection, whose client pointer is the core pointer, so this is the
    // core keyboard's focus. PointerRoot and None are passed on as they are.
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(display_, &focus, &revert_to);
    if (focus_sent_ == focus) {
        return;
    }
    XISetFocus(key_display_, keyboard_id_, focus, CurrentTime);
    // The window may be gone or unmapped by now; then the next key tries again rather than
    // trusting a focus that was never set.
    if (sync_errors(key_display_) == 0) {
        focus_sent_ = focus;
    } else {
        focus_sent_.reset();
    }
}

void XTestHidSink::send_key(unsigned keycode, bool down)
{
    follow_core_focus();
    XTestFakeKeyEvent(key_display_, keycode, down ? True : False, CurrentTime);
    XFlush(key_display_);
}

void XTestHidSink::send_button(unsigned button, bool down)
{
    XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
}

void XTestHidSink::key(const std::string& key_name, bool down)
{
    std::lock_guard lk(mutex_);
    if (!down) {
        // Released through the keycode it was pressed with, even if the server's map has changed
        // since; a name that was never pressed here has nothing to release.
        const auto it = held_names_.find(key_name);
        if (it == held_names_.end()) {
            if (!board_key_keysym(key_name)) {
                remember_unmapped(key_name);
            }
            return;
        }
        const unsigned keycode = it->second;
        held_names_.erase(it);
        if (--keycode_holders_[keycode] <= 0) {
            keycode_holders_.erase(keycode);
            send_key(keycode, false);
        }
        return;
    }
    if (held_names_.contains(key_name)) {
        return; // already held: a report would say the same
    }
    const auto keysym = board_key_keysym(key_name);
    const KeyCode keycode = keysym ? XKeysymToKeycode(display_, static_cast<KeySym>(*keysym)) : 0;
    if (keycode == 0) {
        remember_unmapped(key_name);
        return;
    }
    held_names_.emplace(key_name, keycode);
    if (++keycode_holders_[keycode] == 1) {
        send_key(keycode, true);
    }
}

void XTestHidSink::button(char button, bool down)
{
    unsigned x_button = 0;
    switch (button) {
    case 'L':
        x_button = 1;
        break;
    case 'M':
        x_button = 2;
        break;
    case 'R':
        x_button = 3;
        break;
    default:
        break;
    }
    std::lock_guard lk(mutex_);
    if (x_button == 0) {
        remember_unmapped(std::string("button ") + button);
        return;
    }
    const bool changed =
        down ? held_buttons_.insert(x_button).second : held_buttons_.erase(x_button) > 0;
    if (!changed) {
        return;
    }
    send_button(x_button, down);
    XFlush(display_);
}

void XTestHidSink::wheel(int steps)
{
    // X reports wheel clicks as presses of button 4 (away from the user) and 5 (towards).
    const unsigned x_button = steps > 0 ? 4 : 5;
    const int clicks = steps > 0 ? steps : -steps;
    std::lock_guard lk(mutex_);
    for (int i = 0; i < clicks; ++i) {
        send_button(x_button, true);
        send_button(x_button, false);
    }
    if (clicks > 0) {
        XFlush(display_);
    }
}

void XTestHidSink::move(int dx, int dy)
{
    std::lock_guard lk(mutex_);
    XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime);
    XFlush(display_);
}

std::vector<std::string> XTestHidSink::unmapped() const
{
    std::lock_guard lk(mutex_);
    return unmapped_;
}

} // namespace qs::emu
