// A small X window that records what reaches it, for scripted tests of programs that grab and
// type on an X server.
//
//   x_key_recorder SECONDS
//     opens a 300x200 window at (100, 100), gives it the core keyboard's focus and prints
//     "ready <window id>"; then one line per XInput 2 key or button event the window receives
//     from any master device, until SECONDS pass or it is killed:
//       key press|release <keysym name, unshifted> <master device name> / <source device name>
//       button press|release <button> <master device name> / <source device name>
//     Auto-repeat is left out. Every line is flushed at once.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

std::map<int, std::string> device_names(Display* display)
{
    std::map<int, std::string> names;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; info && i < count; ++i) {
        names[info[i].deviceid] = info[i].name ? info[i].name : "?";
    }
    if (info) {
        XIFreeDeviceInfo(info);
    }
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: x_key_recorder SECONDS\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_key_recorder: cannot open the display\n");
        return 1;
    }
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        std::fprintf(stderr, "x_key_recorder: no XInput extension\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 100, 100, 300, 200, 0,
                                        BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, "x_key_recorder");
    // What toolkits set on a program's window: its process, and its name and class.
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XClassHint hint{const_cast<char*>("x_key_recorder"), const_cast<char*>("XKeyRecorder")};
    XSetClassHint(display, window, &hint);
    XSelectInput(display, window, StructureNotifyMask);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XISetMask(bits, XI_KeyRelease);
    XISetMask(bits, XI_ButtonPress);
    XISetMask(bits, XI_ButtonRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display, window, &mask, 1);
    XMapWindow(display, window);
    for (;;) {
        XEvent ev;
        XNextEvent(display, &ev);
        if (ev.type == MapNotify) {
            break;
        }
    }
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    std::printf("ready %lu\n", static_cast<unsigned long>(window));
    std::fflush(stdout);

    std::map<int, std::string> names = device_names(display);
    auto name_of = [&](int id) {
        if (names.count(id) == 0) {
            names = device_names(display);
        }
        return names.count(id) ? names[id] : std::string("?");
    };
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
        if (XPending(display) == 0) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 50);
            continue;
        }
        XEvent ev;
        XNextEvent(display, &ev);
        if (ev.type == MappingNotify) {
            // A layout switch: name the keys by the new map.
            XRefreshKeyboardMapping(&ev.xmapping);
            continue;
        }
        if (ev.type != GenericEvent || ev.xcookie.extension != opcode ||
            !XGetEventData(display, &ev.xcookie)) {
            continue;
        }
        const auto* e = static_cast<const XIDeviceEvent*>(ev.xcookie.data);
        const std::string from = name_of(e->deviceid) + " / " + name_of(e->sourceid);
        switch (ev.xcookie.evtype) {
        case XI_KeyPress:
        case XI_KeyRelease: {
            if ((e->flags & XIKeyRepeat) != 0) {
                break;
            }
            const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(e->detail), 0, 0);
            const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
            std::printf("key %s %s %s\n", ev.xcookie.evtype == XI_KeyPress ? "press" : "release",
                        name ? name : "?", from.c_str());
            break;
        }
        case XI_ButtonPress:
        case XI_ButtonRelease:
            std::printf("button %s %d %s\n",
                        ev.xcookie.evtype == XI_ButtonPress ? "press" : "release", e->detail,
                        from.c_str());
            break;
        default:
            break;
        }
        std::fflush(stdout);
        XFreeEventData(display, &ev.xcookie);
    }
    XCloseDisplay(display);
    return 0;
}
