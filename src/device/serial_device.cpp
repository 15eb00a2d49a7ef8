#include "device/serial_device.h"

#include "device/action_lines.h"
#include "device/pointer_mover.h"
#include "device/reply_text.h"
#include "device/serial_device_read_timeout.h"
#include "model/key_names.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace qs::device {

using platform::SerialPort;
using platform::SerialReadStatus;

namespace {

bool has_line_break(std::string_view line)
{
    return line.find('\n') != std::string_view::npos || line.find('\r') != std::string_view::npos;
}

void print_console_line(const std::string& text)
{
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

SerialDevice::SerialDevice(SerialDeviceDeps deps)
    : enumerator_(std::move(deps.enumerator)), port_factory_(std::move(deps.port_factory)),
      clock_(deps.clock != nullptr ? deps.clock : &platform::SteadyClock::instance()),
      sleep_(std::move(deps.sleep)), resolve_pointer_target_(std::move(deps.resolve_pointer_target))
{
    if (!enumerator_) {
        enumerator_ = make_default_port_enumerator();
    }
    if (!port_factory_) {
        port_factory_ = [] { return platform::make_serial_port(); };
    }
    if (!sleep_) {
        sleep_ = [clock = clock_](double s) { clock->sleep_for(s); };
    }
    if (!deps.console) {
        deps.console = print_console_line;
    }
    pointer_ = std::make_unique<PointerMover>(
        *this, CursorWatch{deps.desktop, clock_, [this](double s) { sleep_seconds(s); }},
        std::move(deps.console));
}

SerialDevice::~SerialDevice()
{
    close();
}

void SerialDevice::sleep_seconds(double s) const
{
    if (s > 0) {
        sleep_(s);
    }
}

void SerialDevice::set_last_error(std::string text) const
{
    std::lock_guard<std::mutex> g(text_lock_);
    last_error_ = std::move(text);
}

std::string SerialDevice::last_error() const
{
    std::lock_guard<std::mutex> g(text_lock_);
    return last_error_;
}

std::string SerialDevice::detected_identity() const
{
    std::lock_guard<std::mutex> g(text_lock_);
    return detected_identity_;
}

std::string SerialDevice::port()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return port_;
}

std::string SerialDevice::identity()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return identity_;
}

DeviceFeatures SerialDevice::features() const
{
    return DeviceFeatures::from_bits(feature_bits_.load(std::memory_order_acquire));
}

void SerialDevice::set_features(const DeviceFeatures& f)
{
    feature_bits_.store(f.to_bits(), std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Writing command lines

bool SerialDevice::write_locked(const std::string& buffer, bool flush)
{
    if (!ser_ || !ser_->is_open()) {
        return false;
    }
    if (!ser_->write(buffer)) {
        port_failure_locked(ser_->error());
        return false;
    }
    if (lines_sent_observer_) {
        lines_sent_observer_(buffer);
    }
    if (flush && !ser_->flush()) {
        port_failure_locked(ser_->error());
        return false;
    }
    return true;
}

bool SerialDevice::send_line(std::string_view line, bool flush)
{
    return send_lines({std::string(line)}, flush);
}

bool SerialDevice::send_lines(const std::vector<std::string>& lines, bool flush)
{
    if (lines.empty() || !is_connected()) {
        return false;
    }
    std::string buffer;
    for (const auto& line : lines) {
        // A line break inside a field (a key name read from a damaged file) would smuggle a
        // second command to the board, for example one that wipes its store.
        if (has_line_break(line)) {
            set_last_error("refusing to send a command line that contains a line break");
            return false;
        }
        buffer += line;
        buffer += '\n';
    }
    std::unique_lock<std::recursive_mutex> g(lock_, std::try_to_lock);
    if (!g.owns_lock()) {
        // An exchange holds the link: while it waits for its reply it writes these lines for
        // us, so the caller (the keyboard hook, a hold-back timer) never waits for its end.
        if (relay_lines(buffer, flush)) {
            return true;
        }
        g.lock();
    }
    return write_locked(buffer, flush);
}

bool SerialDevice::relay_lines(const std::string& buffer, bool flush)
{
    std::lock_guard<std::mutex> g(relay_lock_);
    if (relay_depth_ == 0) {
        return false;
    }
    relay_buffer_ += buffer;
    relay_flush_ = relay_flush_ || flush;
    return true;
}

void SerialDevice::write_relayed_locked(bool closing)
{
    std::string buffer;
    bool flush = false;
    {
        std::lock_guard<std::mutex> g(relay_lock_);
        if (closing && relay_depth_ > 0) {
            --relay_depth_;
            if (relay_depth_ > 0) {
                return;
            }
        }
        buffer.swap(relay_buffer_);
        flush = relay_flush_;
        relay_flush_ = false;
    }
    // Written before the lock is let go, so a writer that found the relay closed and waits for
    // the lock comes after these lines.
    if (!buffer.empty()) {
        (void)write_locked(buffer, flush);
    }
}

class SerialDevice::RelayScope {
public:
    explicit RelayScope(SerialDevice& device) : device_(device)
    {
        std::lock_guard<std::mutex> g(device_.relay_lock_);
        ++device_.relay_depth_;
    }
    ~RelayScope() { device_.write_relayed_locked(true); }
    RelayScope(const RelayScope&) = delete;
    RelayScope& operator=(const RelayScope&) = delete;

private:
    SerialDevice& device_;
};

bool SerialDevice::send_line_and_wait_ack(std::string_view line)
{
    const std::string trimmed = trim_blanks(line);
    if (trimmed.empty()) {
        return false;
    }
    return send_line(trimmed, true);
}

bool SerialDevice::send_key_event(std::string_view key, bool pressed, bool flush)
{
    const std::string name = model::normalize_key(key);
    if (name.empty()) {
        return false;
    }
    return send_line((pressed ? "KD|" : "KU|") + name, flush);
}

std::optional<std::vector<std::string>> SerialDevice::action_to_lines(const model::ActionModel& a)
{
    return device::action_to_lines(a);
}

std::optional<std::vector<std::string>>
SerialDevice::build_action_lines(const std::vector<model::ActionModel>& actions,
                                 bool standard_delay_enabled, int standard_delay_ms)
{
    return device::build_action_lines(actions, standard_delay_enabled, standard_delay_ms);
}

bool SerialDevice::execute_action(const model::ActionModel& action)
{
    const model::ActionType type = action.action_type.value();
    if (type == model::ActionType::key_down || type == model::ActionType::key_up ||
        type == model::ActionType::key_tap) {
        const auto lines = device::action_to_lines(action);
        return lines && !lines->empty() && send_line_and_wait_ack(lines->front());
    }
    if (type == model::ActionType::delay) {
        sleep_seconds(std::max(0, action.ms) / 1000.0);
        return true;
    }
    if (type == model::ActionType::mouse_click || type == model::ActionType::mouse_down ||
        type == model::ActionType::mouse_up || type == model::ActionType::wheel) {
        // A lost click is not worth stopping a macro for; the runner goes on to the next action.
        const auto lines = device::action_to_lines(action);
        if (lines && !lines->empty()) {
            (void)send_line_and_wait_ack(lines->front());
        }
        return true;
    }
    if (type == model::ActionType::mouse_move_rel) {
        move_rel_chunked(action.x, action.y);
        return true;
    }
    if (type == model::ActionType::mouse_move_abs) {
        return move_abs(action.x, action.y, &action);
    }
    return true;
}

std::string SerialDevice::next_sequence_id()
{
    // Unsigned arithmetic wraps FFFFFFFF to 00000000 by itself.
    const std::uint32_t id = move_sync_sequence_.load() + 1u;
    move_sync_sequence_ = id;
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(id));
    return text;
}

SerialReadStatus SerialDevice::read_reply(SerialPort& ser, std::string& line)
{
    std::string raw;
    const SerialReadStatus st = ser.read_line(raw);
    if (st != SerialReadStatus::line) {
        line.clear();
        return st;
    }
    line = clean_reply_line(raw);
    return line.empty() ? SerialReadStatus::timeout : SerialReadStatus::line;
}

bool SerialDevice::send_lines_and_wait_sync(const std::vector<std::string>& lines, double timeout)
{
    if (lines.empty()) {
        return false;
    }
    return sync_exchange(lines, timeout);
}

bool SerialDevice::sync_output(double timeout)
{
    return sync_exchange({}, timeout);
}

bool SerialDevice::sync_exchange(const std::vector<std::string>& lines, double timeout)
{
    if (!is_connected()) {
        return false;
    }
    for (const auto& line : lines) {
        if (has_line_break(line)) {
            set_last_error("refusing to send a command line that contains a line break");
            return false;
        }
    }
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!ser_ || !ser_->is_open()) {
        return false;
    }
    SerialPort& ser = *ser_;
    ReadTimeoutScope scope(*this, SYNC_READ_TIMEOUT_S);
    (void)ser.discard_input();

    std::string request = "SYNC";
    std::string ok = "OK|SYNC";
    std::string err = "ERR|SYNC";
    if (move_sync_id_supported()) {
        const std::string id = next_sequence_id();
        request += "|" + id;
        ok += "|" + id;
        err += "|" + id;
    }
    std::string buffer;
    for (const auto& line : lines) {
        buffer += line;
        buffer += '\n';
    }
    buffer += request;
    buffer += '\n';
    if (!write_locked(buffer, true)) {
        return false;
    }
    const double deadline = clock_->now() + std::max(MIN_EXCHANGE_WINDOW_S, timeout);
    const bool confirmed = await_ack_locked(ser, ok, err, deadline, "output sync failed",
                                            "output sync timeout") == AckResult::ok;
    if (confirmed && output_confirmed_observer_) {
        output_confirmed_observer_();
    }
    return confirmed;
}

SerialDevice::AckResult SerialDevice::await_ack_locked(SerialPort& ser, const std::string& ok,
                                                       const std::string& err, double deadline,
                                                       const char* failed_text,
                                                       const char* timeout_text,
                                                       const std::function<bool()>& abort_requested)
{
    // Plain lines of other writers go out between the reads (a reply is never cut, since the
    // board answers whole lines); they come after the request, never inside its batch.
    RelayScope relay(*this);
    while (clock_->now() < deadline) {
        write_relayed_locked(false);
        if (ser_.get() != &ser) {
            // A relayed write found the port broken and dropped the link.
            return AckResult::failed;
        }
        if (abort_requested) {
            bool abort = false;
            try {
                abort = abort_requested();
            } catch (...) {
                abort = false;
            }
            if (abort) {
                return AckResult::aborted;
            }
        }
        std::string line;
        const SerialReadStatus st = read_reply(ser, line);
        if (st == SerialReadStatus::error) {
            port_failure_locked(ser.error());
            return AckResult::failed;
        }
        if (st != SerialReadStatus::line) {
            continue;
        }
        if (line == ok) {
            return AckResult::ok;
        }
        if (line == err) {
            set_last_error(failed_text);
            return AckResult::failed;
        }
    }
    set_last_error(timeout_text);
    return AckResult::failed;
}

bool SerialDevice::release_all()
{
    return send_lines_and_wait_sync({"RA"});
}

bool SerialDevice::write_release_all()
{
    return send_line("RA", true);
}

bool SerialDevice::release_all_and_settle(double settle_seconds)
{
    const bool released = release_all();
    if (released) {
        sleep_seconds(std::max(0.0, settle_seconds));
    }
    return released;
}

bool SerialDevice::start_firmware_mouse_jiggle(int pixels, int /*interval_ms*/)
{
    long long amount = std::llabs(static_cast<long long>(pixels));
    if (amount == 0) {
        amount = 3;
    }
    amount = std::clamp<long long>(amount, 1, 127);
    // The board always jiggles at the one interval macros can have, whatever was asked.
    constexpr int interval = 5;
    return send_line("JSTART|" + std::to_string(amount) + "|" + std::to_string(interval), true);
}

bool SerialDevice::stop_firmware_mouse_jiggle()
{
    return send_line("JSTOP", true);
}

// ---------------------------------------------------------------------------------------------
// Pointer

void SerialDevice::move_rel_chunked(int dx, int dy)
{
    const auto lines = relative_move_lines(dx, dy);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            sleep_seconds(RELATIVE_STEP_PAUSE_S);
        }
        (void)send_line(lines[i], true);
    }
}

bool SerialDevice::move_abs(int target_x, int target_y, const model::ActionModel* action)
{
    PointerTargetResolver resolve;
    std::function<void(bool)> observer;
    {
        std::lock_guard<std::mutex> g(resolver_lock_);
        resolve = resolve_pointer_target_;
        observer = move_abs_observer_;
    }
    const bool ok = pointer_->move_abs(target_x, target_y, action, resolve);
    if (observer) {
        try {
            observer(ok);
        } catch (...) {
            // An observer's fault must not turn a finished move into a failed one.
        }
    }
    return ok;
}

void SerialDevice::set_lines_sent_observer(std::function<void(std::string_view)> observer)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    lines_sent_observer_ = std::move(observer);
}

void SerialDevice::set_output_confirmed_observer(std::function<void()> observer)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    output_confirmed_observer_ = std::move(observer);
}

void SerialDevice::set_move_abs_observer(std::function<void(bool)> observer)
{
    std::lock_guard<std::mutex> g(resolver_lock_);
    move_abs_observer_ = std::move(observer);
}

void SerialDevice::set_pointer_target_resolver(PointerTargetResolver resolver)
{
    std::lock_guard<std::mutex> g(resolver_lock_);
    resolve_pointer_target_ = std::move(resolver);
}

bool SerialDevice::send_move_plan(const MovePlan& steps)
{
    return pointer_->send_move_plan(steps);
}

bool SerialDevice::send_homed_move_plan(const MovePlan& home_steps, const MovePlan& target_steps,
                                        int settle_ms)
{
    return pointer_->send_homed_move_plan(home_steps, target_steps, settle_ms);
}

bool SerialDevice::move_abs_hid_precise(int x, int y)
{
    return pointer_->move_abs_hid_precise(x, y);
}

bool SerialDevice::finish_abs_hid_move(int x, int y)
{
    return pointer_->finish_abs_hid_move(x, y);
}

bool SerialDevice::cursor_within_target(int x, int y, int tolerance)
{
    return device::cursor_within_target(pointer_->watch(), x, y, tolerance);
}

bool SerialDevice::confirm_abs_position(int x, int y, int tolerance, double stable, double max_wait)
{
    return device::confirm_abs_position(pointer_->watch(), x, y, tolerance, stable, max_wait);
}

platform::ScreenPoint SerialDevice::wait_cursor_after_plan(int previous_x, int previous_y,
                                                           double max_wait)
{
    return device::wait_cursor_after_plan(pointer_->watch(), previous_x, previous_y, max_wait);
}

bool SerialDevice::end_coordinate_guard()
{
    return send_line("CEND", true);
}

} // namespace qs::device
