// Reads input state of the X server at $DISPLAY, for scripted tests of programs that feed it.
//
//   x_input_state
//     prints what the server believes is held and where the pointer is, as five lines:
//       board: <device ids of the master keyboards "Quillstream board keyboard", or "none">
//       keys: <keysym name of every key held on that keyboard, unshifted, in keycode order>
//       core keys: <the same for the core keyboard>
//       buttons: <number of every held core pointer button 1-5>
//       pointer: <x> <y>
//   x_input_state watch-buttons COUNT SECONDS
//     prints "ready" once it listens, then one line per button event on the root window
//     ("press 4", "release 4"); exits 0 after COUNT events, 1 when SECONDS pass first. Wheel
//     clicks are press/release pairs of buttons 4 and 5 that no held-state query can see.
//   x_input_state watch-board-keys COUNT SECONDS
//     the same for key events of the board keyboard ("press h", "release h"; auto-repeat is
//     left out), which see presses and releases even when the device is gone afterwards.
//   x_input_state watch-focus-keys COUNT SECONDS
//     opens two small windows, gives the core keyboard's focus to the first and prints "ready";
//     each core key event that reaches one of them is printed as "<window 1|2> press|release
//     <key>", after the core focus has moved to the other window, so that whoever waits for the
//     line knows the next key finds the focus there. Auto-repeat is left out.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kBoardPointer = "Quillstream board pointer";
constexpr const char* kBoardKeyboard = "Quillstream board keyboard";

std::vector<int> find_devices(Display* display, const char* name, int use)
{
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
    std::vector<int> ids;
    for (int i = 0; info && i < count; ++i) {
        if (info[i].use == use && std::strcmp(info[i].name, name) == 0) {
            ids.push_back(info[i].deviceid);
        }
    }
    if (info) {
        XIFreeDeviceInfo(info);
    }
    return ids;
}

int find_device(Display* display, const char* name, int use)
{
    const auto ids = find_devices(display, name, use);
    return ids.empty() ? -1 : ids.front();
}

std::string key_name(Display* display, int keycode)
{
    const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
    const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
    return name ? name : "keycode" + std::to_string(keycode);
}

// Held keys of the keyboard paired with this connection's client pointer.
std::string held_keys(Display* display)
{
    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    std::string names;
    for (int keycode = 8; keycode < 256; ++keycode) {
        if ((keymap[keycode / 8] >> (keycode % 8)) & 1) {
            names += " " + key_name(display, keycode);
        }
    }
    return names;
}

// Prints "ready", then lets `take` look at every event until COUNT were printed or time is up.
int watch(Display* display, int count, double seconds, const char* what,
          const std::function<bool(XEvent&)>& take)
{
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int seen = 0;
    while (seen < count) {
        while (seen < count && XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (take(event)) {
                std::fflush(stdout);
                ++seen;
            }
        }
        if (seen >= count) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            std::fprintf(stderr, "x_input_state: %d of %d %s events before the time-out\n", seen,
                         count, what);
            return 1;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
    return 0;
}

int watch_buttons(Display* display, int count, double seconds)
{
    XSelectInput(display, DefaultRootWindow(display), ButtonPressMask | ButtonReleaseMask);
    return watch(display, count, seconds, "button", [](XEvent& event) {
        if (event.type != ButtonPress && event.type != ButtonRelease) {
            return false;
        }
        std::printf("%s %u\n", event.type == ButtonPress ? "press" : "release",
                    event.xbutton.button);
        return true;
    });
}

int watch_board_keys(Display* display, int count, double seconds)
{
    const int keyboard = find_device(display, kBoardKeyboard, XIMasterKeyboard);
    if (keyboard < 0) {
        std::fprintf(stderr, "x_input_state: there is no \"%s\"\n", kBoardKeyboard);
        return 1;
    }
    // Raw events reach the root window whatever has the focus, and name the master they went
    // through, so the core keyboard's keys stay out.
    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask_bits, XI_RawKeyPress);
    XISetMask(mask_bits, XI_RawKeyRelease);
    XIEventMask mask{keyboard, sizeof mask_bits, mask_bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    int opcode = 0;
    int event_base = 0;
    int error_base = 0;
    XQueryExtension(display, "XInputExtension", &opcode, &event_base, &error_base);
    return watch(display, count, seconds, "board key", [&](XEvent& event) {
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode ||
            !XGetEventData(display, cookie)) {
            return false;
        }
        bool taken = false;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<XIRawEvent*>(cookie->data);
            if (raw->deviceid == keyboard && !(raw->flags & XIKeyRepeat)) {
                std::printf("%s %s\n", cookie->evtype == XI_RawKeyPress ? "press" : "release",
                            key_name(display, raw->detail).c_str());
                taken = true;
            }
        }
        XFreeEventData(display, cookie);
        return taken;
    });
}

int watch_focus_keys(Display* display, int count, double seconds)
{
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask;
    // Small and in a corner, away from the pointer: a key that ignored the focus would go to the
    // window under the pointer, not to these.
    Window windows[2] = {};
    for (int i = 0; i < 2; ++i) {
        windows[i] = XCreateWindow(display, root, i * 30, 0, 20, 20, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
        XMapWindow(display, windows[i]);
    }
    for (int mapped = 0; mapped < 2;) {
        XEvent event{};
        XNextEvent(display, &event);
        mapped += event.type == MapNotify ? 1 : 0;
    }
    // Repeats then come as presses alone, which the held set below recognises.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    XSetInputFocus(display, windows[0], RevertToPointerRoot, CurrentTime);
    std::set<unsigned> held;
    return watch(display, count, seconds, "focused key", [&](XEvent& event) {
        if (event.type != KeyPress && event.type != KeyRelease) {
            return false;
        }
        const bool press = event.type == KeyPress;
        const unsigned keycode = event.xkey.keycode;
        if (press && !held.insert(keycode).second) {
            return false; // a repeat
        }
        if (!press) {
            held.erase(keycode);
        }
        const int index = event.xkey.window == windows[0] ? 0 : 1;
        XSetInputFocus(display, windows[1 - index], RevertToPointerRoot, CurrentTime);
        XSync(display, False);
        std::printf("%d %s %s\n", index + 1, press ? "press" : "release",
                    key_name(display, static_cast<int>(keycode)).c_str());
        return true;
    });
}

} // namespace

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_input_state: cannot open the display\n");
        return 1;
    }
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major * 100 + minor < 202) {
        std::fprintf(stderr, "x_input_state: the display has no XInput 2.2\n");
        XCloseDisplay(display);
        return 1;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 4 &&
        (mode == "watch-buttons" || mode == "watch-board-keys" || mode == "watch-focus-keys")) {
        const int count = std::atoi(argv[2]);
        const double seconds = std::atof(argv[3]);
        const int status = mode == "watch-buttons"      ? watch_buttons(display, count, seconds)
                           : mode == "watch-board-keys" ? watch_board_keys(display, count, seconds)
                                                        : watch_focus_keys(display, count, seconds);
        XCloseDisplay(display);
        return status;
    }
    if (argc != 1) {
        std::fprintf(stderr,
                     "usage: x_input_state [watch-buttons|watch-board-keys|watch-focus-keys COUNT "
                     "SECONDS]\n");
        XCloseDisplay(display);
        return 2;
    }

    // XQueryKeymap answers for the keyboard paired with the client pointer: first the core one
    // (a new connection's default), then, with the board's pointer as client pointer, the board's.
    const int board_pointer = find_device(display, kBoardPointer, XIMasterPointer);
    const auto board_keyboards = find_devices(display, kBoardKeyboard, XIMasterKeyboard);
    const bool board = board_pointer >= 0 && !board_keyboards.empty();
    Window root = DefaultRootWindow(display);
    Window root_return = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, root, &root_return, &child, &x, &y, &wx, &wy, &mask);
    const std::string core_keys = held_keys(display);
    std::string board_keys;
    if (board) {
        XISetClientPointer(display, None, board_pointer);
        board_keys = held_keys(display);
        std::printf("board:");
        for (int id : board_keyboards) {
            std::printf(" %d", id);
        }
        std::printf("\n");
    } else {
        std::printf("board: none\n");
    }
    std::printf("keys:%s\ncore keys:%s\n", board_keys.c_str(), core_keys.c_str());
    const unsigned button_masks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask,
                                     Button5Mask};
    std::printf("buttons:");
    for (int i = 0; i < 5; ++i) {
        if (mask & button_masks[i]) {
            std::printf(" %d", i + 1);
        }
    }
    std::printf("\npointer: %d %d\n", x, y);
    XCloseDisplay(display);
    return 0;
}
