/*
 * Runs the macro controller on a simulated desktop, optionally with an emulated board, plays
 * scripted user input and records what happens. start builds the loop: a played key reaches the
 * controller through the desktop's hooks, the controller's lines go to the board, and the board's
 * reports return through the link as desktop input for the target window. The observers on window,
 * board, log and cursor all end in record, and events with its filters reads from there. start
 * must have succeeded before steps are played. The destructor takes the parts down so that none is
 * called after it is gone.
 */
#include "harness/sim_runner.h"

#include "coords/pointer_target_resolver.h"
#include "model/key_codes.h"
#include "platform/input_hooks.h"
#include "platform/process_info.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <thread>

namespace qs::simtool {

namespace sim = qs::platform::sim;

namespace {

// Event words are joined with spaces later, so a key name must not contain one: "num enter"
// becomes "num_enter".
std::string underscored(std::string name)
{
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// Every name other than "right" and "middle" counts as the left button.
sim::MouseButton button_of(const std::string& name)
{
    if (name == "right") {
        return sim::MouseButton::right;
    }
    if (name == "middle") {
        return sim::MouseButton::middle;
    }
    return sim::MouseButton::left;
}

// The whole text must be the number: "12px" fails because parsing stops before the end, and "+5"
// fails because from_chars takes no plus sign. On "12px" the number has already been written, so
// callers must not use it after a false.
template <typename Number> bool read_number(std::string_view text, Number& out)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Windows scale a DPI-unaware window by its monitor's DPI / 96, so one scale needs one monitor:
// scaled windows get a monitor of that DPI spanning every window, unscaled ones are DPI-aware.
bool monitors_for(const std::vector<SimWindowOption>& windows,
                  std::vector<sim::MonitorSpec>& monitors, std::string& error)
{
    sim::MonitorSpec monitor;
    std::optional<double> scale;
    for (const SimWindowOption& w : windows) {
        if (w.scale != 1.0) {
            // A window of scale 1 sets no scale and so never conflicts; 1.25 next to 1.5 does.
            if (scale && *scale != w.scale) {
                error = "scaled windows must share one scale (one monitor DPI), got " +
                        std::to_string(*scale) + " and " + std::to_string(w.scale);
                return false;
            }
            scale = w.scale;
        }
        // The rectangle starts at the default monitor's and only grows. A window at x = 100, 801
        // wide at scale 1.25, needs 1001.25 pixels; rounded up this moves the right edge to at
        // least 1102.
        const platform::ScreenPoint o = w.desc.client_origin;
        monitor.rect.left = std::min(monitor.rect.left, o.x);
        monitor.rect.top = std::min(monitor.rect.top, o.y);
        monitor.rect.right = std::max(
            monitor.rect.right, o.x + static_cast<int>(std::ceil(w.desc.client_width * w.scale)));
        monitor.rect.bottom = std::max(
            monitor.rect.bottom, o.y + static_cast<int>(std::ceil(w.desc.client_height * w.scale)));
    }
    // A scale of 1.25 gives 120 DPI, 1.5 gives 144. Without a scaled window the default DPI stays.
    if (scale) {
        monitor.dpi = static_cast<unsigned>(std::lround(96.0 * *scale));
    }
    monitors = {monitor};
    return true;
}

} // namespace

bool parse_window_option(std::string_view text, SimWindowOption& out, std::string* error)
{
    auto fail = [&](std::string reason) {
        if (error != nullptr) {
            *error = "bad --window \"" + std::string(text) + "\": " + reason;
        }
        return false;
    };
    SimWindowOption result;
    std::set<std::string> seen;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The cast matters: isspace is undefined for negative values, which a plain char can hold
        // for bytes above 127.
        if (std::isspace(static_cast<unsigned char>(text[pos])) != 0) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])) == 0) {
            ++end;
        }
        const std::string_view field = text.substr(pos, end - pos);
        pos = end;
        const std::size_t eq = field.find('=');
        // Without an equals sign eq is npos, and substr then takes the whole field as the key.
        const std::string key(field.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : field.substr(eq + 1);
        if (!seen.insert(key).second) {
            return fail("field " + key + " given twice");
        }
        if (key == "foreground") {
            // This also refuses "foreground=" with nothing after the sign.
            if (eq != std::string_view::npos) {
                return fail("foreground takes no value");
            }
            result.foreground = true;
            continue;
        }
        if (eq == std::string_view::npos) {
            return fail("unknown field " + key);
        }
        if (key == "exe" || key == "class") {
            if (value.empty()) {
                return fail(key + " needs a name");
            }
            if (key == "exe") {
                result.desc.process_image = "C:\\Sim\\" + std::string(value);
            } else {
                result.desc.class_name = std::string(value);
            }
        } else if (key == "left" || key == "top") {
            int number = 0;
            if (!read_number(value, number)) {
                return fail(key + " must be a whole number, not \"" + std::string(value) + "\"");
            }
            (key == "left" ? result.desc.client_origin.x : result.desc.client_origin.y) = number;
        } else if (key == "width" || key == "height") {
            int number = 0;
            // With the largest scale, 5, the upper limit gives 500000 pixels, which still fits an
            // int in monitors_for.
            if (!read_number(value, number) || number <= 0 || number > 100000) {
                return fail(key + " must be a whole number from 1 to 100000, not \"" +
                            std::string(value) + "\"");
            }
            (key == "width" ? result.desc.client_width : result.desc.client_height) = number;
        } else if (key == "scale") {
            double number = 0;
            // from_chars accepts "nan" and "inf", and a NaN passes both range comparisons, so it
            // has to be caught separately.
            if (!read_number(value, number) || !std::isfinite(number) || number < 1.0 ||
                number > 5.0) {
                return fail("scale must be a number from 1 to 5, not \"" + std::string(value) +
                            "\"");
            }
            result.scale = number;
        } else {
            return fail("unknown field " + key);
        }
    }
    for (const char* required : {"left", "top", "width", "height"}) {
        if (seen.count(required) == 0) {
            return fail(std::string(required) + "= is missing");
        }
    }
    // The exact comparison is the same one monitors_for makes, so a window is DPI-unaware exactly
    // when it asks for a scaled monitor.
    result.desc.dpi_aware = result.scale == 1.0;
    // Set after the loop, when a class field at any position has been read.
    result.desc.title = result.desc.class_name;
    out = std::move(result);
    return true;
}

// Event times count from this construction and not from start.
SimRunner::SimRunner(Options options)
    : options_(std::move(options)), start_(std::chrono::steady_clock::now()),
      active_profile_(options_.active_profile)
{}

// Takes the parts down against the direction of their calls: first whatever calls the controller,
// then the controller, then what it uses, and the desktop last. Every part is checked first, since
// a start that failed halfway leaves some of them unset.
SimRunner::~SimRunner()
{
    if (desktop_ && own_window_ != nullptr) {
        // No WM_INPUT reaches a controller on its way out.
        desktop_->set_window_listener(own_window_, nullptr);
        desktop_->wait_idle(5.0);
    }
    if (controller_) {
        controller_->set_profile_hotkey_callback({});
    }
    // The follower's callbacks use the controller, so it goes while the controller still exists.
    follower_.reset();
    if (profile_thread_.joinable()) {
        {
            // The flag changes under the mutex; otherwise the worker could test it, miss the
            // notification and sleep on while join waits.
            std::lock_guard<std::mutex> guard(profile_mutex_);
            profile_worker_stop_ = true;
        }
        profile_cv_.notify_all();
        // The worker calls the controller in switch_profile, so it must have ended before the
        // controller is reset.
        profile_thread_.join();
    }
    if (controller_) {
        controller_->stop_keyboard_hook();
        controller_->stop_mouse_hook();
        controller_->stop_all_macros();
        controller_.reset();
    }
    // The controller holds plain references to the trace and the device, so both go after it.
    trace_.reset();
    device_.reset();
    if (board_) {
        // The board is stopped and loses its sink before the link is destroyed below. The link in
        // turn refers to the desktop and goes before it.
        board_->stop();
        board_->set_hid_sink(nullptr);
        board_.reset();
    }
    if (desktop_) {
        desktop_->wait_idle(5.0);
    }
    installation_.reset();
    link_.reset();
    desktop_.reset();
}

double SimRunner::now_ms() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
        .count();
}

// Called from several threads. The time is taken before the lock, so events may be stored slightly
// out of time order; the running number, given under the lock, settles equal times.
void SimRunner::record(std::string source, std::string text)
{
    const double ms = now_ms();
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(SimEvent{ms, std::move(source), std::move(text), next_order_++});
}

void SimRunner::on_target_input(const sim::ReceivedInput& input)
{
    namespace wm = platform::wm;
    std::string word;
    switch (input.message) {
    case wm::KEYDOWN:
    case wm::SYSKEYDOWN:
    case wm::KEYUP:
    case wm::SYSKEYUP: {
        // System key messages count as plain ones here: F4 with Alt held is "dn:f4", where
        // describe_received would say "sysdn:f4".
        const bool down = input.message == wm::KEYDOWN || input.message == wm::SYSKEYDOWN;
        std::string name =
            model::key_name_from_vk_scan(input.vk, input.scan, static_cast<int>(input.hook_flags));
        // Both Win keys get the one name, so a press of either side reads the same in the record.
        if (input.vk == platform::vk::LWIN || input.vk == platform::vk::RWIN) {
            name = "win";
        }
        if (name.empty()) {
            name = "vk" + std::to_string(input.vk);
        }
        word = std::string(down ? "dn:" : "up:") + underscored(name);
        break;
    }
    case wm::LBUTTONDOWN:
        word = "mdn:left";
        break;
    case wm::LBUTTONUP:
        word = "mup:left";
        break;
    case wm::RBUTTONDOWN:
        word = "mdn:right";
        break;
    case wm::RBUTTONUP:
        word = "mup:right";
        break;
    case wm::MBUTTONDOWN:
        word = "mdn:middle";
        break;
    case wm::MBUTTONUP:
        word = "mup:middle";
        break;
    case wm::MOUSEWHEEL: {
        // Counted in whole notches: a delta of 240 gives "wheel:+2", -120 gives "wheel:-1".
        const int notches = input.wheel_delta / platform::WHEEL_DELTA_VALUE;
        word = std::string("wheel:") + (notches >= 0 ? "+" : "") + std::to_string(notches);
        break;
    }
    default:
        return; // Raw Input, hotkeys and moves are not what the user sees typed
    }
    {
        // What the target holds: a word "dn:x" / "mdn:left" holds until its "up:" / "mup:".
        std::lock_guard<std::mutex> guard(mutex_);
        // Keeps apart the words that came from the user's own keyboard, as the board's keys carry
        // another device.
        if (desktop_ && input.device != nullptr && input.device == desktop_->physical_keyboard()) {
            target_from_keyboard_.push_back(word);
        }
        const std::size_t colon = word.find(':');
        const std::string verb = word.substr(0, colon);
        std::string name = word.substr(colon + 1);
        // The held set uses names with spaces again, so "dn:num_enter" is kept as "num enter".
        // Buttons get the prefix "mouse", so that "mouse left" cannot be confused with a key named
        // "left". Wheel words match neither verb pair and change nothing.
        std::replace(name.begin(), name.end(), '_', ' ');
        if (verb == "mdn" || verb == "mup") {
            name = "mouse " + name;
        }
        if (verb == "dn" || verb == "mdn") {
            target_held_.insert(name);
        } else if (verb == "up" || verb == "mup") {
            target_held_.erase(name);
        }
    }
    // record locks mutex_ itself, so the block above must have ended; calling it inside would
    // deadlock.
    record("target", word);
}

// Builds everything in the order of need and returns false at the first step that fails, with the
// reason in error if one was passed. What was built by then stays until the destructor removes it.
bool SimRunner::start(std::string* error)
{
    auto fail = [&](std::string text) {
        if (error != nullptr) {
            *error = std::move(text);
        }
        return false;
    };
    sim::SimDesktop::Options desk_options;
    desk_options.hook_timeout_seconds = options_.hook_timeout_seconds;
    desk_options.keys_pass_natively = options_.keys_pass_natively;
    if (!options_.board_keyboard_name.empty()) {
        desk_options.board_keyboard_name = options_.board_keyboard_name;
    }
    std::string monitor_error;
    if (!monitors_for(options_.windows, desk_options.monitors, monitor_error)) {
        return fail(monitor_error);
    }
    desktop_ = std::make_unique<sim::SimDesktop>(desk_options);
    installation_ = std::make_unique<sim::SimDesktopInstallation>(*desktop_);
    sim::WindowSpec target_window;
    target_window.title = "target";
    target_ = desktop_->add_window(target_window);
    desktop_->set_foreground(target_);
    // Mouse messages go to the window under the cursor.
    const platform::ScreenRect area = desktop_->client_screen_rect(target_);
    desktop_->set_cursor_pos({(area.left + area.right) / 2, (area.top + area.bottom) / 2});
    for (const SimWindowOption& extra : options_.windows) {
        const platform::NativeWindow window = desktop_->add_window(extra.desc);
        // With several windows marked foreground the last one stays in front.
        if (extra.foreground) {
            desktop_->set_foreground(window);
        }
    }
    if (options_.cursor) {
        desktop_->set_cursor_pos(*options_.cursor);
    }
    desktop_->set_window_listener(target_,
                                  [this](const sim::ReceivedInput& in) { on_target_input(in); });

    device_ = std::make_unique<device::SerialDevice>();
    coords::attach_pointer_target_resolver(*device_, desktop_.get());
    // Records where the cursor ended up after an absolute move; the flag passed along is not used.
    device_->set_move_abs_observer([this](bool) {
        // The cursor settles on the input thread; what it handled so far is where the move ended.
        desktop_->wait_idle(1.0);
        platform::ScreenPoint at;
        if (desktop_->cursor_pos(at)) {
            record("cursor", std::to_string(at.x) + "," + std::to_string(at.y));
        }
    });
    if (options_.board) {
        link_ = std::make_unique<simlink::SimBoardLink>(*desktop_);
        emu::EmulatorOptions emu_options;
        emu_options.feature_tokens = options_.feature_tokens;
        board_ = std::make_unique<emu::BoardEmulator>(emu_options);
        // The sink is attached before the board starts, so no report can come before it has a
        // receiver.
        board_->set_hid_sink(link_.get());
        board_->set_line_observer([this](const emu::LoggedLine& line) {
            // Waits and syncs are left out only while a probe is counted in probing_; at other
            // times the same lines are recorded as part of the run. Comment lines, empty lines and
            // IDENTIFY are left out throughout.
            const bool probe =
                probing_.load() > 0 && (line.line == "WT|0" || line.line.rfind("SYNC|", 0) == 0);
            if (!line.line.empty() && line.line.front() != '#' && line.line != "IDENTIFY" &&
                !probe) {
                record("board", line.line);
            }
        });
        if (!board_->start()) {
            return fail("board emulator: " + board_->last_error());
        }
        std::string open_error;
        auto port = device_->open_port(board_->port_path(), open_error);
        if (!port) {
            return fail("serial port: " + open_error);
        }
        // The emulator answers at once; a real board's settle pause would only slow the run.
        if (!device_->identify_serial(*port, 0.05)) {
            return fail("identify: " + device_->last_error());
        }
        device_->adopt_serial(std::move(port), board_->port_path());
        plugged_ = true;
    }

    engine::MacroController::Options controller_options = options_.controller;
    if (!options_.trace_dir.empty()) {
        input::TraceLog::Options trace_options;
        trace_options.log_dir = options_.trace_dir;
        trace_ = std::make_unique<input::TraceLog>(trace_options);
        controller_options.trace = trace_.get();
    }
    // A clock given in the controller options takes precedence. A rate of 1, of 0 or below 0
    // creates no scaled clock.
    if (controller_options.clock == nullptr && options_.clock_rate > 0 &&
        options_.clock_rate != 1.0) {
        clock_ = std::make_unique<platform::ScaledClock>(options_.clock_rate);
        controller_options.clock = clock_.get();
    }
    // The options carry plain pointers to the trace and the clock, which is why both are created
    // first.
    controller_ = std::make_unique<engine::MacroController>(*device_, controller_options);
    controller_->set_log_sink([this](const std::string& line) { record("log", line); });
    // Both branches add a window for the program itself. Here its Raw Input records go to
    // handle_raw_keyboard_input; in the other branch they go only to
    // note_raw_input_for_hook_health.
    if (options_.raw_input) {
        sim::WindowSpec own;
        own.title = "quillstream";
        own.class_name = "QuillstreamMainWindow";
        own.pid = platform::current_process_id();
        own.client_origin = {1200, 600};
        own.client_width = 300;
        own.client_height = 200;
        own_window_ = desktop_->add_window(own);
        // The target stays in front; the program's window receives Raw Input in the background.
        desktop_->set_foreground(target_);
        desktop_->set_window_listener(own_window_, [this](const sim::ReceivedInput& in) {
            if (in.message == platform::wm::INPUT) {
                controller_->handle_raw_keyboard_input(in.lparam);
            }
        });
        if (!controller_->register_raw_keyboard_input(own_window_)) {
            return fail("Raw Input registration failed");
        }
    } else {
        // The program's own window, in the background: it takes Raw Input of every keystroke (and
        // of the mouse while the mouse hook runs), as the main window does, and hands each record
        // to the controller.
        sim::WindowSpec own_spec;
        own_spec.title = "quillstream";
        own_spec.class_name = "QuillstreamMain";
        own_spec.process_image = "C:\\Program Files\\Quillstream\\quillstream.exe";
        own_spec.client_origin = {-2000, -2000};
        own_spec.client_width = 10;
        own_spec.client_height = 10;
        own_window_ = desktop_->add_window(own_spec);
        // INPUTSINK delivers the records even though this window is not in front.
        const platform::RawInputDevice raw_keyboard{platform::HID_USAGE_PAGE_GENERIC,
                                                    platform::HID_USAGE_GENERIC_KEYBOARD,
                                                    platform::ridev::INPUTSINK, own_window_};
        if (!desktop_->register_raw_input_devices({&raw_keyboard, 1})) {
            return fail("keyboard Raw Input could not be registered");
        }
        engine::MacroController* controller = controller_.get();
        desktop_->set_window_listener(own_window_, [controller](const sim::ReceivedInput& in) {
            if (in.message == platform::wm::INPUT) {
                controller->note_raw_input_for_hook_health(in.lparam);
            }
        });
        controller_->set_raw_input_window(own_window_);
    }
    controller_->set_macros(options_.macros);
    if (!options_.profiles.empty()) {
        profile_thread_ = std::thread([this] { profile_worker(); });
        // The callback only queues the index and returns; the settling and the arming of macros
        // happen on profile_thread_, so the caller is not held up by them.
        controller_->set_profile_hotkey_callback([this](int index) {
            {
                std::lock_guard<std::mutex> guard(profile_mutex_);
                profile_requests_.push_back(index);
            }
            profile_cv_.notify_all();
        });
    }
    // profile_apps runs parallel to profiles by index; without a single linked app no follower is
    // created.
    const bool follows_apps =
        std::any_of(options_.profile_apps.begin(), options_.profile_apps.end(),
                    [](const std::vector<std::string>& apps) { return !apps.empty(); });
    if (follows_apps && !options_.profiles.empty()) {
        // As the main window: the follower stops the macros, then the profile is armed without
        // the Win+F settling, and the user's own choice stays the one that is stored.
        follower_ = std::make_unique<engine::ForegroundProfileFollower>(
            controller_->core(),
            [this](const std::string& reason) { controller_->stop_all_macros(reason); });
        // The process id is asked from the window, because the two branches above set up that
        // window's process differently.
        std::uint32_t own_pid = 0;
        desktop_->window_thread_process_id(own_window_, &own_pid);
        follower_->set_own_process_id(own_pid);
        std::vector<engine::ProfileApps> links;
        // A profile's id is its index as text, which the callback turns back with stoi. A short
        // app list is filled up with empty ones: with three profiles and one list, ids "1" and "2"
        // have no apps.
        for (std::size_t i = 0; i < options_.profiles.size(); ++i) {
            links.push_back({std::to_string(i), i < options_.profile_apps.size()
                                                    ? options_.profile_apps[i]
                                                    : std::vector<std::string>{}});
        }
        const std::string active = std::to_string(active_profile_.load());
        follower_->set_profiles(std::move(links), active, active);
        follower_->set_callback([this](const std::string& id, const std::string& app) {
            const int index = std::stoi(id);
            active_profile_ = index;
            controller_->set_macros(options_.profiles[static_cast<std::size_t>(index)]);
            // Log lines count profiles from 1, so index 0 reads "profile 1".
            record("log", "sim: profile " + std::to_string(index + 1) + " (app " + app + ")");
        });
        follower_->start_watching(*desktop_);
    }
    // The listener starts last, when macros, callbacks and follower are in place, so the first key
    // already meets a complete setup.
    controller_->start_listener();
    if (!controller_->keyboard_hook().keyboard_hook_alive()) {
        return fail("the keyboard hook did not install");
    }
    return true;
}

// Plays the steps one after the other on the calling thread. A key or lose step whose name has no
// key code is skipped without an error.
void SimRunner::play(const std::vector<SimStep>& steps)
{
    for (const SimStep& step : steps) {
        switch (step.kind) {
        case SimStep::Kind::wait:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
            break;
        case SimStep::Kind::key: {
            const auto code = simlink::board_key_code(step.name);
            if (!code) {
                break;
            }
            {
                // The mutex is released before the desktop call, because the input it causes ends
                // in on_target_input, which takes the same mutex.
                std::lock_guard<std::mutex> guard(mutex_);
                if (step.down) {
                    physical_keys_.insert(step.name);
                } else {
                    physical_keys_.erase(step.name);
                }
            }
            desktop_->key(desktop_->physical_keyboard(), code->vk, step.down, code->extended);
            break;
        }
        // The braces close early only to release the mutex; the case continues with the desktop
        // call and its break.
        case SimStep::Kind::button: {
            std::lock_guard<std::mutex> guard(mutex_);
            if (step.down) {
                physical_buttons_.insert(step.name);
            } else {
                physical_buttons_.erase(step.name);
            }
        }
            desktop_->mouse_button(desktop_->physical_mouse(), button_of(step.name), step.down);
            break;
        case SimStep::Kind::stop:
            controller_->stop_all_macros("script: stop all macros");
            break;
        // Arms the macros of the profile in force again, or the plain macro list when there are no
        // profiles.
        case SimStep::Kind::refresh: {
            const int profile = active_profile_.load();
            controller_->set_macros(options_.profiles.empty()
                                        ? options_.macros
                                        : options_.profiles[static_cast<std::size_t>(profile)]);
            break;
        }
        case SimStep::Kind::unplug:
            unplug_board();
            break;
        case SimStep::Kind::plug:
            plug_board();
            break;
        case SimStep::Kind::slow:
            if (board_) {
                board_->set_reply_delay_ms(step.ms);
            }
            break;
        case SimStep::Kind::unhook:
            desktop_->remove_hooks_silently();
            break;
        case SimStep::Kind::lose: {
            const auto code = simlink::board_key_code(step.name);
            if (!code) {
                break;
            }
            {
                // The user's finger is off the key, so it leaves the physical set, although the
                // release goes in through key_unseen instead of key.
                std::lock_guard<std::mutex> guard(mutex_);
                physical_keys_.erase(step.name);
            }
            desktop_->key_unseen(desktop_->physical_keyboard(), code->vk, false, code->extended);
            break;
        }
        case SimStep::Kind::foreground:
            bring_to_front(step.name);
            break;
        case SimStep::Kind::wheel:
            desktop_->mouse_wheel(desktop_->physical_mouse(),
                                  step.wheel * platform::WHEEL_DELTA_VALUE);
            break;
        }
    }
}

// The whole script is parsed before anything is played, so a mistake in its last step means that
// no step runs.
bool SimRunner::play_script(std::string_view script, std::string* error)
{
    std::vector<SimStep> steps;
    if (!parse_sim_script(script, steps, error)) {
        return false;
    }
    play(steps);
    return true;
}

// Returns once no new event was recorded for quiet_ms, or silently when timeout_s is over. With
// quiet_ms at 200 and the last event noticed at 1000 ms, the first pass from 1200 ms on returns.
void SimRunner::settle(double quiet_ms, double timeout_s)
{
    const double deadline = now_ms() + timeout_s * 1000.0;
    // No real count equals this value, so the first pass always starts a fresh quiet spell.
    std::size_t seen = static_cast<std::size_t>(-1);
    double quiet_since = now_ms();
    while (now_ms() < deadline) {
        // Everything sent so far has been typed by the board and handled by the desktop;
        // only then does a quiet spell mean the run has come to rest.
        desktop_->wait_idle(1.0);
        sync_board();
        // The sync lets the board play its remaining lines, and those post new input, so the
        // desktop must be waited for a second time.
        desktop_->wait_idle(1.0);
        std::size_t count = 0;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            count = events_.size();
        }
        if (count != seen) {
            seen = count;
            quiet_since = now_ms();
        } else if (now_ms() - quiet_since >= quiet_ms) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Cuts only the board's HID reports from the desktop; the serial connection stays open and the
// board still takes lines. Without a board nothing happens.
void SimRunner::set_board_hid_connected(bool connected)
{
    if (board_ && link_) {
        board_->set_hid_sink(connected ? link_.get() : nullptr);
    }
}

void SimRunner::unplug_board()
{
    // The exchange tests and clears the flag in one step, so of two calls at the same time only
    // one goes on.
    if (!board_ || !plugged_.exchange(false)) {
        return;
    }
    // The cable goes: the board lets go of everything (a vanished keyboard holds nothing), and
    // the program's next device check finds the port gone, as its window's tick does (the
    // emulator's pseudo-terminal is in no port listing, so the check itself is left out).
    board_->unplug();
    desktop_->wait_idle(1.0);
    if (device_->is_connected()) {
        controller_->reset_simple_keyboard_input("device_disconnected", true);
        device_->close();
    }
    record("log", "sim: board unplugged");
}

void SimRunner::plug_board()
{
    if (!board_ || plugged_.load()) {
        return;
    }
    // The cable comes back: a new port, found and identified as the program's scan does, and
    // whatever the board held from before let go.
    if (device_->is_connected()) {
        device_->close();
    }
    if (!board_->start()) {
        record("log", "sim: board did not start: " + board_->last_error());
        return;
    }
    std::string open_error;
    // The path is read after the board has started again, since the new port may have another one.
    auto port = device_->open_port(board_->port_path(), open_error);
    // identify runs only on an open port, so the message below takes the device's error if there
    // was a port and the open error if not.
    if (!port || !device_->identify_serial(*port, 0.05)) {
        record("log", "sim: board not found again: " + (port ? device_->last_error() : open_error));
        // Puts the board back to unplugged; with plugged_ still false a later plug step can try
        // again.
        board_->unplug();
        return;
    }
    device_->adopt_serial(std::move(port), board_->port_path());
    plugged_ = true;
    device_->release_all_and_settle();
    controller_->refresh_simple_keyboard_input("pc_storage_device");
    record("log", "sim: board plugged");
}

// Serves requests one at a time in the order they came. A stop wins over requests still waiting.
void SimRunner::profile_worker()
{
    std::unique_lock<std::mutex> lock(profile_mutex_);
    for (;;) {
        profile_cv_.wait(lock,
                         [this] { return profile_worker_stop_ || !profile_requests_.empty(); });
        if (profile_worker_stop_) {
            return;
        }
        const int index = profile_requests_.front();
        profile_requests_.erase(profile_requests_.begin());
        // The lock is dropped during the switch, so the hotkey callback can queue another request
        // meanwhile.
        lock.unlock();
        switch_profile(index);
        lock.lock();
    }
}

void SimRunner::switch_profile(int index)
{
    // As the main window: the F key's trailing events settled, then the profile's macros armed.
    controller_->settle_profile_hotkey_state(index);
    // Checked only after the settling, so a hotkey without a profile behind it still gets its key
    // state settled.
    if (index < 0 || static_cast<std::size_t>(index) >= options_.profiles.size()) {
        return;
    }
    // Asking by hand for the profile in force still makes it the user's choice.
    if (follower_) {
        follower_->note_manual_switch(std::to_string(index));
    }
    // The profile in force is not armed again and leaves no log line.
    if (index == active_profile_.load()) {
        return;
    }
    active_profile_ = index;
    controller_->set_macros(options_.profiles[static_cast<std::size_t>(index)]);
    record("log", "sim: profile " + std::to_string(index + 1));
}

// "self" and "target" are reserved; any other name gets a window at its first use and the same one
// afterwards. app_windows_ has no lock, so calls must not overlap.
void SimRunner::bring_to_front(const std::string& name)
{
    platform::NativeWindow window = nullptr;
    if (name == "self") {
        window = own_window_;
    } else if (name == "target") {
        window = target_;
    } else if (const auto known = app_windows_.find(name); known != app_windows_.end()) {
        window = known->second;
    } else {
        // A window of its own over the target, whose input counts as the target's: the target
        // stands for whatever the user types into.
        sim::WindowSpec app_window;
        app_window.title = name;
        // The name serves as the program's file name: "notes.exe" becomes C:\Apps\notes.exe.
        app_window.process_image = "C:\\Apps\\" + name;
        const platform::ScreenRect area = desktop_->client_screen_rect(target_);
        app_window.client_origin = {area.left, area.top};
        window = desktop_->add_window(app_window);
        desktop_->set_window_listener(
            window, [this](const sim::ReceivedInput& in) { on_target_input(in); });
        app_windows_[name] = window;
    }
    desktop_->set_foreground(window);
    record("log", "sim: front " + name);
}

// A snapshot, true only if three places agree: the run maps are empty, the board plays no loop or
// jiggle of its own, and no engine thread has a body. The last one catches work that is in none of
// the three maps. Without a board its part counts as idle.
bool SimRunner::macros_idle()
{
    const bool runs_idle = controller_->runs().with_lock([](const engine::RunRegistry::Maps& m) {
        return m.repeat_running.empty() && m.toggle_running.empty() && m.sequence_running.empty();
    });
    const bool board_idle =
        !board_ || (!board_->repeat_loop_running() && !board_->jiggle_running());
    return runs_idle && board_idle && controller_->core().threads().active_count() == 0;
}

int SimRunner::hook_overruns() const
{
    return desktop_->hook_overruns();
}

int SimRunner::active_profile() const
{
    return active_profile_.load();
}

bool SimRunner::board_plugged() const
{
    return plugged_.load();
}

void SimRunner::sync_board()
{
    if (!board_ || !device_->is_connected()) {
        return;
    }
    // The board carries lines out in order: once this sync is answered, everything sent before
    // it has been played. The probe's own lines are not part of what the run sent.
    probing_.fetch_add(1);
    device_->send_lines_and_wait_sync({"WT|0"});
    probing_.fetch_sub(1);
}

// Copies under the lock and sorts the copy outside it, so recording threads are held up only for
// the copy.
std::vector<SimEvent> SimRunner::events() const
{
    std::vector<SimEvent> copy;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        copy = events_;
    }
    // If one thread takes time 10.0 and another 10.2 but locks first, they are stored in reverse;
    // this puts them right. Equal times fall back to the order of storing.
    std::stable_sort(copy.begin(), copy.end(), [](const SimEvent& a, const SimEvent& b) {
        return a.ms != b.ms ? a.ms < b.ms : a.order < b.order;
    });
    return copy;
}

std::vector<SimEvent> SimRunner::target_events() const
{
    std::vector<SimEvent> out;
    for (const SimEvent& e : events()) {
        if (e.source == "target") {
            out.push_back(e);
        }
    }
    return out;
}

// Gives the target's words in time order with single spaces, for example "dn:a up:a", and an empty
// string if there were none.
std::string SimRunner::target_text() const
{
    std::string text;
    for (const SimEvent& e : target_events()) {
        text += (text.empty() ? "" : " ") + e.text;
    }
    return text;
}

std::vector<std::string> SimRunner::board_lines() const
{
    std::vector<std::string> out;
    for (const SimEvent& e : events()) {
        if (e.source == "board") {
            out.push_back(e.text);
        }
    }
    return out;
}

std::vector<std::string> SimRunner::log_lines() const
{
    std::vector<std::string> out;
    for (const SimEvent& e : events()) {
        if (e.source == "log") {
            out.push_back(e.text);
        }
    }
    return out;
}

// Only the records go. The held sets stay, because a key that is down across the clear is still
// down, and times and running numbers continue.
void SimRunner::clear_events()
{
    std::lock_guard<std::mutex> guard(mutex_);
    events_.clear();
    target_from_keyboard_.clear();
}

// Holds the names as the script wrote them, whereas target_held uses the names derived from the
// received messages.
std::set<std::string> SimRunner::physically_held_keys() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return physical_keys_;
}

std::vector<std::string> SimRunner::target_words_from_keyboard() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return target_from_keyboard_;
}

std::set<std::string> SimRunner::physically_held_buttons() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return physical_buttons_;
}

std::set<std::string> SimRunner::target_held() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return target_held_;
}

// Sends a probe to the board first and is therefore not const. An unplugged or absent board holds
// nothing.
std::set<std::string> SimRunner::board_held_keys()
{
    if (!board_ || !device_->is_connected()) {
        return {};
    }
    // The board carries lines out in order: once this sync is answered, everything sent before
    // it has been played.
    sync_board();
    return board_->held_keys();
}

// Sends no sync of its own, so lines still on their way are not reflected; call settle first where
// that matters.
std::set<char> SimRunner::board_held_buttons()
{
    if (!board_) {
        return {};
    }
    return board_->held_buttons();
}

} // namespace qs::simtool
