/*
 * Models a desktop's windows in memory and answers the questions a program would put to Windows
 * about them: which window is in front, what lies under a point, how large and at what DPI.
 * Windows live in a map keyed by id, and top-level ones also appear in a front-to-back z-order
 * that hit testing walks. State is guarded by mutex_; helpers ending in _locked expect the caller
 * to hold it already. Foreground listeners have a mutex of their own and are called after mutex_
 * is released. Synthetic keyboard and mouse calls are turned into Pending records and passed to
 * submit.
 */
#include "platform/sim/sim_desktop.h"

#include "platform/process_info.h"
#include "platform/sim/sim_desktop_detail.h"
#include "platform/sim/sim_pointer.h"

#include <algorithm>
#include <cmath>

namespace qs::platform::sim {

using namespace desktop_detail;

// ---------------------------------------------------------------------------------------------
// Windows

SimDesktop::Window* SimDesktop::find_window_locked(NativeWindow window)
{
    // The pointer leads into windows_, so it may be used only while mutex_ is held and the entry
    // has not been erased.
    auto it = windows_.find(id_of(window));
    return it == windows_.end() ? nullptr : &it->second;
}

const SimDesktop::Window* SimDesktop::find_window_locked(NativeWindow window) const
{
    auto it = windows_.find(id_of(window));
    return it == windows_.end() ? nullptr : &it->second;
}

// The monitor is chosen by the client origin alone, so a window straddling two monitors belongs to
// the one holding its top-left client corner.
const MonitorSpec& SimDesktop::monitor_of_locked(const Window& window) const
{
    for (const MonitorSpec& m : options_.monitors) {
        if (m.rect.contains(window.desc.client_origin)) {
            return m;
        }
    }
    // An origin outside every monitor falls back to the first one, so options_.monitors must not
    // be empty.
    return options_.monitors.front();
}

double SimDesktop::scale_of_locked(const Window& window) const
{
    // A window that is not DPI aware is stretched by the system: on a 144 DPI monitor its scale is
    // 144 / 96 = 1.5, while an aware window already works in real pixels.
    return window.desc.dpi_aware ? 1.0 : monitor_of_locked(window).dpi / 96.0;
}

// The origin is already in screen pixels and is not scaled; only the size is. An unaware 800x600
// client at (100, 100) on a 144 DPI monitor covers (100, 100) to (1300, 1000).
ScreenRect SimDesktop::screen_rect_locked(const Window& window) const
{
    const double scale = scale_of_locked(window);
    const ScreenPoint o = window.desc.client_origin;
    return {o.x, o.y, o.x + static_cast<int>(std::lround(window.desc.client_width * scale)),
            o.y + static_cast<int>(std::lround(window.desc.client_height * scale))};
}

ScreenRect SimDesktop::virtual_screen_locked() const
{
    // Starting from a real monitor instead of a zero rectangle keeps (0, 0) out of the box unless
    // a monitor covers it. Monitors spanning x 0..1920 and -1280..0 give -1280..1920.
    ScreenRect box = options_.monitors.front().rect;
    for (const MonitorSpec& m : options_.monitors) {
        box.left = std::min(box.left, m.rect.left);
        box.top = std::min(box.top, m.rect.top);
        box.right = std::max(box.right, m.rect.right);
        box.bottom = std::max(box.bottom, m.rect.bottom);
    }
    return box;
}

// Walks z_order_ from the front, where add_window and set_foreground put windows, so the first hit
// is the topmost. Children are tried only after the parent contains the point, which clips them to
// the parent's client area.
NativeWindow SimDesktop::window_at_locked(ScreenPoint point) const
{
    for (NativeWindow top : z_order_) {
        const Window* w = find_window_locked(top);
        if (w == nullptr || !screen_rect_locked(*w).contains(point)) {
            continue;
        }
        // A child lies above its parent.
        for (const auto& [id, child] : windows_) {
            if (child.desc.parent == top && screen_rect_locked(child).contains(point)) {
                return handle_of(id);
            }
        }
        // No child was hit, so the top-level window itself takes the point and windows further
        // back are not looked at.
        return top;
    }
    return nullptr;
}

NativeWindow SimDesktop::add_window(WindowSpec desc)
{
    std::lock_guard lk(mutex_);
    // A pid of zero asks for an invented process. Pids advance in steps of 4 and skip this
    // process's own, so the window is not mistaken for one of ours.
    if (desc.pid == 0) {
        do {
            next_pid_ += 4;
        } while (next_pid_ == current_process_id());
        desc.pid = next_pid_;
    }
    // The first image recorded for a pid stays; a later window of the same process does not
    // replace it. set_process_image does.
    if (!process_images_.contains(desc.pid)) {
        process_images_[desc.pid] = desc.process_image;
    }
    next_id_ += 0x10;
    const std::uintptr_t id = next_id_;
    Window window;
    // Ids grow by 0x10, so dropping the low four bits gives consecutive thread ids: id 0x120
    // yields 0x200012.
    window.thread_id = static_cast<std::uint32_t>(0x200000 + (id >> 4));
    // Decided before desc is moved from. A parent that does not exist is dropped below, and the
    // window becomes top-level.
    const bool child = desc.parent != nullptr && find_window_locked(desc.parent) != nullptr;
    if (!child) {
        desc.parent = nullptr;
    }
    window.desc = std::move(desc);
    windows_[id] = std::move(window);
    // Children stay out of z_order_ and are found through their parent. A new top-level window
    // goes to the front but does not become the foreground window.
    if (!child) {
        z_order_.insert(z_order_.begin(), handle_of(id));
    }
    return handle_of(id);
}

// Removes the window with its direct children and whatever refers to them: z-order, hotkeys, raw
// input registrations and the foreground. For an unknown handle there is nothing to remove.
void SimDesktop::close_window(NativeWindow window)
{
    std::lock_guard lk(mutex_);
    // Ids are gathered first because erasing from windows_ inside the loop over it would
    // invalidate the iterator.
    std::vector<std::uintptr_t> gone{id_of(window)};
    for (const auto& [id, w] : windows_) {
        if (w.desc.parent == window) {
            gone.push_back(id);
        }
    }
    for (std::uintptr_t id : gone) {
        windows_.erase(id);
        std::erase(z_order_, handle_of(id));
        std::erase_if(hotkeys_, [&](const HotKey& h) { return h.window == handle_of(id); });
        std::erase_if(raw_registrations_,
                      [&](const auto& entry) { return entry.second.target == handle_of(id); });
        // The foreground becomes null; no other window is promoted and the foreground listeners
        // are not called.
        if (foreground_ == handle_of(id)) {
            foreground_ = nullptr;
        }
    }
}

// Brings the root of the given window to the front and reports the change. A null or unknown
// handle clears the foreground.
void SimDesktop::set_foreground(NativeWindow window)
{
    ForegroundApp app;
    {
        std::lock_guard lk(mutex_);
        const Window* w = find_window_locked(window);
        // A child cannot be in the foreground itself, so climb to its top-level ancestor; window
        // and w advance together and w ends null if the chain is broken.
        while (w != nullptr && w->desc.parent != nullptr) {
            window = w->desc.parent;
            w = find_window_locked(window);
        }
        const NativeWindow before = foreground_;
        if (w == nullptr) {
            foreground_ = nullptr;
        } else {
            foreground_ = window;
            std::erase(z_order_, window);
            z_order_.insert(z_order_.begin(), window);
        }
        // Listeners hear about a change to another window only, not a repeat or a cleared
        // foreground. The z-order above is updated even on a repeat.
        if (foreground_ == before || foreground_ == nullptr) {
            return;
        }
        // What a foreground hook reads from Windows: the process, and its image unless the
        // process cannot be opened.
        app.window = foreground_;
        app.pid = foreground_pid_locked();
        const auto image = process_images_.find(app.pid);
        if (image != process_images_.end() && !image->second.empty()) {
            app.names.push_back(image_file_name(image->second));
        }
    }
    // mutex_ has been released by now, so a listener can query the desktop. Holding the listener
    // mutex through the calls means that a watch destroyed on another thread waits until the
    // running round is over.
    std::lock_guard calls(foreground_listeners_mutex_);
    for (const auto& [id, listener] : foreground_listeners_) {
        listener(app);
    }
}

namespace {

// Ties a registration to the object's lifetime: destroying the watch runs the stored function,
// which removes the listener.
class SimForegroundWatch final : public ForegroundWatch {
public:
    SimForegroundWatch(std::function<void()> end) : end_(std::move(end)) {}
    ~SimForegroundWatch() override { end_(); }

private:
    std::function<void()> end_;
};

} // namespace

std::unique_ptr<ForegroundWatch> SimDesktop::watch_foreground(ForegroundListener listener)
{
    std::lock_guard calls(foreground_listeners_mutex_);
    const std::uint64_t id = next_foreground_listener_++;
    foreground_listeners_[id] = std::move(listener);
    // Captures this, so the watch must be destroyed before the desktop is.
    return std::make_unique<SimForegroundWatch>([this, id] {
        std::lock_guard calls(foreground_listeners_mutex_);
        foreground_listeners_.erase(id);
    });
}

// Width and height are in the window's own units, before DPI scaling. Moving the origin to another
// monitor can therefore change the size on screen.
void SimDesktop::move_window(NativeWindow window, ScreenPoint client_origin, int client_width,
                             int client_height)
{
    std::lock_guard lk(mutex_);
    if (Window* w = find_window_locked(window)) {
        w->desc.client_origin = client_origin;
        w->desc.client_width = client_width;
        w->desc.client_height = client_height;
    }
}

ScreenRect SimDesktop::client_screen_rect(NativeWindow window) const
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    return w != nullptr ? screen_rect_locked(*w) : ScreenRect{};
}

// Returns a copy taken under the lock, so the caller can examine it while further input arrives.
std::vector<ReceivedInput> SimDesktop::received(NativeWindow window) const
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    return w != nullptr ? w->received : std::vector<ReceivedInput>{};
}

void SimDesktop::clear_received(NativeWindow window)
{
    std::lock_guard lk(mutex_);
    if (Window* w = find_window_locked(window)) {
        w->received.clear();
    }
}

void SimDesktop::set_window_listener(NativeWindow window,
                                     std::function<void(const ReceivedInput&)> fn)
{
    std::lock_guard lk(mutex_);
    if (Window* w = find_window_locked(window)) {
        w->listener = std::move(fn);
    }
}

void SimDesktop::set_process_image(std::uint32_t pid, std::string image_path)
{
    std::lock_guard lk(mutex_);
    process_images_[pid] = std::move(image_path);
}

// ---------------------------------------------------------------------------------------------
// DesktopApi

NativeWindow SimDesktop::foreground_window()
{
    std::lock_guard lk(mutex_);
    return foreground_;
}

// An unknown window returns 0 and leaves *pid untouched; pid may be null when only the thread is
// wanted.
std::uint32_t SimDesktop::window_thread_process_id(NativeWindow window, std::uint32_t* pid)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    if (w == nullptr) {
        return 0;
    }
    if (pid != nullptr) {
        *pid = w->desc.pid;
    }
    return w->thread_id;
}

// Reports the size unscaled with its corner at (0, 0), as an application sees its own client area;
// client_screen_rect gives the scaled rectangle in screen pixels.
bool SimDesktop::client_rect(NativeWindow window, ScreenRect& out)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    if (w == nullptr) {
        return false;
    }
    out = {0, 0, w->desc.client_width, w->desc.client_height};
    return true;
}

bool SimDesktop::client_to_screen(NativeWindow window, ScreenPoint& point)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    if (w == nullptr) {
        return false;
    }
    // Scale first, then add the origin, which is already in screen pixels. At scale 1.5 with
    // origin (200, 100), client point (100, 50) becomes (350, 175).
    const double scale = scale_of_locked(*w);
    point = {w->desc.client_origin.x + static_cast<int>(std::lround(point.x * scale)),
             w->desc.client_origin.y + static_cast<int>(std::lround(point.y * scale))};
    return true;
}

// Gives the monitor's real DPI whether or not the window is aware, unlike dpi_for_window. No value
// means an unknown window or that the call is switched off in dpi_support_.
std::optional<unsigned> SimDesktop::dpi_for_monitor_of_window(NativeWindow window)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    if (!dpi_support_.monitor_dpi || w == nullptr) {
        return std::nullopt;
    }
    return monitor_of_locked(*w).dpi;
}

unsigned SimDesktop::dpi_for_window(NativeWindow window)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    if (!dpi_support_.window_dpi || w == nullptr) {
        return 0;
    }
    // An unaware window is told 96 on any monitor, which matches the stretching in
    // scale_of_locked.
    return w->desc.dpi_aware ? monitor_of_locked(*w).dpi : 96U;
}

unsigned SimDesktop::dpi_for_system()
{
    std::lock_guard lk(mutex_);
    // The first monitor stands for the system DPI; 0 reports that the call is unsupported.
    return dpi_support_.system_dpi ? options_.monitors.front().dpi : 0U;
}

std::optional<std::intptr_t> SimDesktop::set_thread_dpi_awareness_context(std::intptr_t context)
{
    {
        std::lock_guard lk(mutex_);
        if (!dpi_support_.awareness_context) {
            return std::nullopt;
        }
    }
    // The contexts Windows defines run from -1 (unaware) to -5 (unaware, GDI scaled).
    if (context > -1 || context < -5) {
        return std::nullopt;
    }
    // The old context is returned so that the caller can restore it. A refused value, such as 0 or
    // -6, has left the current one unchanged.
    const std::intptr_t previous = thread_dpi_context;
    thread_dpi_context = context;
    return previous;
}

std::string SimDesktop::class_name(NativeWindow window)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    return w != nullptr ? w->desc.class_name : std::string{};
}

std::string SimDesktop::process_image_path(std::uint32_t pid)
{
    std::lock_guard lk(mutex_);
    auto it = process_images_.find(pid);
    return it == process_images_.end() ? std::string{} : it->second;
}

NativeWindow SimDesktop::window_from_point(ScreenPoint point)
{
    std::lock_guard lk(mutex_);
    return window_at_locked(point);
}

// Climbs the parent links to the top-level window, which is returned unchanged if it was passed
// in; an unknown handle gives null.
NativeWindow SimDesktop::root_window(NativeWindow window)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    while (w != nullptr && w->desc.parent != nullptr) {
        window = w->desc.parent;
        w = find_window_locked(window);
    }
    return w != nullptr ? window : nullptr;
}

bool SimDesktop::cursor_pos(ScreenPoint& out)
{
    std::lock_guard lk(mutex_);
    out = cursor_;
    return true;
}

bool SimDesktop::set_cursor_pos(ScreenPoint point)
{
    std::lock_guard lk(mutex_);
    // Clipped to the box around the monitors, so a point in a gap between monitors of different
    // sizes is kept as it is.
    cursor_ = clip_to(virtual_screen_locked(), point);
    return true;
}

bool SimDesktop::get_mouse_params(MouseParams& out)
{
    std::lock_guard lk(mutex_);
    out = mouse_params_;
    return true;
}

bool SimDesktop::set_mouse_params(const MouseParams& params)
{
    std::lock_guard lk(mutex_);
    // Levels outside 0 to 2 are refused before anything is stored, so a failed call changes
    // neither the parameters nor the write count.
    if (params.acceleration < 0 || params.acceleration > 2) {
        return false;
    }
    mouse_params_ = params;
    ++mouse_params_writes_;
    return true;
}

void SimDesktop::keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                             std::uintptr_t extra_info)
{
    Pending p;
    p.kind = Pending::Kind::key;
    p.injected = true;
    p.extra_info = extra_info;
    p.vk = vk;
    p.scan = scan;
    p.extended = (flags & keybd_flag::EXTENDEDKEY) != 0;
    // There is no flag for a press: the absence of KEYUP means the key goes down.
    p.down = (flags & keybd_flag::KEYUP) == 0;
    submit(std::move(p), false);
}

// Splits one call into separate Pending records. MOVE, LEFTDOWN and LEFTUP together submit three:
// the move, the press, then the release, so the click lands where the move ended.
void SimDesktop::mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy,
                             std::uint32_t data, std::uintptr_t extra_info)
{
    // One call may carry a move and several button changes; Windows handles them in this order.
    auto base = [&] {
        Pending p;
        p.injected = true;
        p.extra_info = extra_info;
        return p;
    };
    if ((flags & mouse_flag::MOVE) != 0) {
        Pending p = base();
        p.kind = (flags & mouse_flag::MOVE_ABSOLUTE) != 0 ? Pending::Kind::move_absolute
                                                          : Pending::Kind::move;
        p.virtual_desk = (flags & mouse_flag::VIRTUALDESK) != 0;
        p.dx = dx;
        p.dy = dy;
        submit(std::move(p), false);
    }
    struct ButtonFlag {
        std::uint32_t flag;
        MouseButton button;
        bool down;
    };
    // The table order is the submission order, with a press before the release of the same button.
    // For the X buttons data selects the button: 2 means x2, any other value x1.
    const ButtonFlag buttons[] = {
        {mouse_flag::LEFTDOWN, MouseButton::left, true},
        {mouse_flag::LEFTUP, MouseButton::left, false},
        {mouse_flag::RIGHTDOWN, MouseButton::right, true},
        {mouse_flag::RIGHTUP, MouseButton::right, false},
        {mouse_flag::MIDDLEDOWN, MouseButton::middle, true},
        {mouse_flag::MIDDLEUP, MouseButton::middle, false},
        {mouse_flag::XDOWN, data == 2 ? MouseButton::x2 : MouseButton::x1, true},
        {mouse_flag::XUP, data == 2 ? MouseButton::x2 : MouseButton::x1, false},
    };
    for (const ButtonFlag& b : buttons) {
        if ((flags & b.flag) != 0) {
            Pending p = base();
            p.kind = Pending::Kind::button;
            p.button = b.button;
            p.down = b.down;
            submit(std::move(p), false);
        }
    }
    if ((flags & (mouse_flag::WHEEL | mouse_flag::HWHEEL)) != 0) {
        Pending p = base();
        // One wheel record per call: if both flags are set, the vertical wheel wins.
        p.kind = (flags & mouse_flag::WHEEL) != 0 ? Pending::Kind::wheel : Pending::Kind::hwheel;
        // The unsigned data carries a signed distance, so 0xFFFFFF88 becomes -120.
        p.delta = static_cast<std::int32_t>(data);
        submit(std::move(p), false);
    }
}

} // namespace qs::platform::sim
