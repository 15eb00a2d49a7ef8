#include "device/serial_device.h"

#include "device/action_lines.h"
#include "device/device_config.h"
#include "device/pointer_mover.h"
#include "device/reply_text.h"
#include "model/key_names.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qs::device {

using platform::SerialPort;
using platform::SerialReadStatus;

namespace {

std::string lower_ascii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Description, manufacturer and hardware id joined and lower-cased, the text the name-based
// board tests look at.
std::string port_text(const PortInfo& info)
{
    return lower_ascii(info.description + " " + info.manufacturer + " " + info.hwid);
}

template <std::size_t N>
bool contains_any(const std::string& text, const std::array<std::string_view, N>& words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

constexpr std::array<std::string_view, 5> BOARD_WORDS_A = {"arduino", "leonardo", "micro",
                                                           "promicro", "pro micro"};
constexpr std::array<std::string_view, 3> BOARD_WORDS_R = {"rp2040", "pico", "raspberry pi"};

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

// Sets a port's read time-out for one exchange and puts the old one back afterwards, if the
// exchange did not lose the port on the way.
class SerialDevice::ReadTimeoutScope {
public:
    ReadTimeoutScope(SerialDevice& dev, double timeout)
        : dev_(dev), port_(dev.ser_.get()), saved_(port_->read_timeout())
    {
        port_->set_read_timeout(timeout);
    }
    ~ReadTimeoutScope()
    {
        if (dev_.ser_.get() == port_ && port_ != nullptr) {
            port_->set_read_timeout(saved_);
        }
    }
    ReadTimeoutScope(const ReadTimeoutScope&) = delete;
    ReadTimeoutScope& operator=(const ReadTimeoutScope&) = delete;

private:
    SerialDevice& dev_;
    SerialPort* port_;
    double saved_;
};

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
    DeviceFeatures f;
    f.fast_move_supported = fast_move_supported_;
    f.move_sync_supported = move_sync_supported_;
    f.move_sync_id_supported = move_sync_id_supported_;
    f.repeat_loop_supported = repeat_loop_supported_;
    f.repeat_finish_cycle_supported = repeat_finish_cycle_supported_;
    f.repeat_finish_ack_supported = repeat_finish_ack_supported_;
    f.direct_coordinate_supported = direct_coordinate_supported_;
    f.device_storage_supported = device_storage_supported_;
    f.selective_passthrough_supported = selective_passthrough_supported_;
    f.firmware_mouse_jiggle_supported = firmware_mouse_jiggle_supported_;
    return f;
}

void SerialDevice::set_features(const DeviceFeatures& f)
{
    fast_move_supported_ = f.fast_move_supported;
    move_sync_supported_ = f.move_sync_supported;
    move_sync_id_supported_ = f.move_sync_id_supported;
    repeat_loop_supported_ = f.repeat_loop_supported;
    repeat_finish_cycle_supported_ = f.repeat_finish_cycle_supported;
    repeat_finish_ack_supported_ = f.repeat_finish_ack_supported;
    direct_coordinate_supported_ = f.direct_coordinate_supported;
    device_storage_supported_ = f.device_storage_supported;
    selective_passthrough_supported_ = f.selective_passthrough_supported;
    firmware_mouse_jiggle_supported_ = f.firmware_mouse_jiggle_supported;
}

// ---------------------------------------------------------------------------------------------
// Finding and keeping the link

bool SerialDevice::is_known_arduino_port(const PortInfo& info)
{
    if (info.vid && info.pid) {
        for (const auto& id : KNOWN_ARDUINO_USB_IDS) {
            if (id.vid == *info.vid && id.pid == *info.pid) {
                return true;
            }
        }
    }
    const std::string text = port_text(info);
    return contains_any(text, BOARD_WORDS_A) || contains_any(text, BOARD_WORDS_R);
}

std::string SerialDevice::port_kind_code(const PortInfo& info)
{
    if (info.vid) {
        if (*info.vid == 0x2E8A) {
            return "R";
        }
        if (*info.vid == 0x2341 || *info.vid == 0x2A03 || *info.vid == 0x1B4F) {
            return "A";
        }
    }
    const std::string text = port_text(info);
    if (contains_any(text, BOARD_WORDS_R)) {
        return "R";
    }
    if (contains_any(text, BOARD_WORDS_A)) {
        return "A";
    }
    return "";
}

std::vector<PortInfo> SerialDevice::sort_port_infos(std::vector<PortInfo> ports)
{
    std::stable_sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
        const int ra = is_known_arduino_port(a) ? 0 : 1;
        const int rb = is_known_arduino_port(b) ? 0 : 1;
        if (ra != rb) {
            return ra < rb;
        }
        return a.device < b.device;
    });
    return ports;
}

bool SerialDevice::enumerate(std::vector<PortInfo>& ports, std::string& error)
{
    try {
        return enumerator_->list_ports(ports, error);
    } catch (const std::exception& e) {
        error = std::string("serial port enumeration failed: ") + e.what();
    } catch (...) {
        error = "serial port enumeration failed";
    }
    ports.clear();
    return false;
}

std::vector<PortInfo> SerialDevice::sorted_port_infos()
{
    std::vector<PortInfo> ports;
    std::string error;
    if (!enumerate(ports, error)) {
        set_last_error(error);
        return {};
    }
    return sort_port_infos(std::move(ports));
}

std::unique_ptr<SerialPort> SerialDevice::open_port(const std::string& port, std::string& error)
{
    std::unique_ptr<SerialPort> ser;
    try {
        ser = port_factory_();
    } catch (...) {
        ser.reset();
    }
    if (!ser) {
        error = "could not create a serial port object";
        return nullptr;
    }
    if (!ser->open(port, SERIAL_BAUD, PORT_READ_TIMEOUT_S)) {
        error = ser->error();
        if (error.empty()) {
            error = "could not open " + port;
        }
        return nullptr;
    }
    // Bytes from before our time (a boot banner, a half line) would only confuse the handshake;
    // failing to drop them is harmless.
    (void)ser->discard_input();
    (void)ser->discard_output();
    return ser;
}

bool SerialDevice::identify_serial(SerialPort& ser, double wait_after_open)
{
    {
        std::lock_guard<std::mutex> g(text_lock_);
        detected_identity_.clear();
    }
    sleep_seconds(wait_after_open);
    const std::string request = std::string(IDENTIFY_COMMAND) + "\n";
    const double deadline = clock_->now() + IDENTIFY_DEADLINE_S;
    // The deadline is looked at only between attempts: a started attempt reads all its lines.
    while (clock_->now() < deadline) {
        if (!ser.write(request) || !ser.flush()) {
            set_last_error(ser.error());
            return false;
        }
        for (int i = 0; i < IDENTIFY_READS_PER_ATTEMPT; ++i) {
            std::string raw;
            const SerialReadStatus st = ser.read_line(raw);
            if (st == SerialReadStatus::Error) {
                set_last_error(ser.error());
                return false;
            }
            if (st != SerialReadStatus::Line) {
                continue;
            }
            const std::string line = clean_reply_line(raw);
            if (line.rfind(DEVICE_IDENTITY, 0) == 0) {
                std::lock_guard<std::mutex> g(text_lock_);
                detected_identity_ = line;
                return true;
            }
        }
        sleep_seconds(IDENTIFY_RETRY_PAUSE_S);
    }
    return false;
}

void SerialDevice::adopt_serial(std::unique_ptr<SerialPort> ser, const std::string& port)
{
    std::unique_ptr<SerialPort> previous;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        previous = std::move(ser_);
        ser_ = std::move(ser);
        port_ = port;
        identity_ = detected_identity();
        apply_identity_features(identity_);
        // Seeded from the clock so that ids of one connection never repeat those of the last.
        const double ns = std::floor(clock_->now() * 1e9 + 0.5);
        const auto wide = static_cast<std::uint64_t>(ns < 0 ? -ns : ns);
        move_sync_sequence_ = static_cast<std::uint32_t>(wide & 0xFFFFFFFFu);
        set_last_error({});
    }
    if (previous && previous.get() != ser_.get()) {
        previous->close();
    }
}

void SerialDevice::apply_identity_features(std::string_view identity)
{
    set_features(DeviceFeatures::parse(identity));
}

bool SerialDevice::auto_connect()
{
    if (is_connected()) {
        return true;
    }
    for (const PortInfo& info : sorted_port_infos()) {
        if (info.device.empty()) {
            continue;
        }
        std::string error;
        auto ser = open_port(info.device, error);
        if (!ser) {
            set_last_error(error);
            continue;
        }
        if (identify_serial(*ser)) {
            adopt_serial(std::move(ser), info.device);
            return true;
        }
        ser->close();
    }
    set_last_error(std::string(AUTO_CONNECT_NOT_FOUND_TEXT));
    return false;
}

bool SerialDevice::connect_port(const std::string& port)
{
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (ser_ && ser_->is_open() && port_ == port) {
            return true;
        }
    }
    std::string error;
    auto ser = open_port(port, error);
    if (!ser) {
        set_last_error(error);
        return false;
    }
    set_last_error({});
    if (!identify_serial(*ser)) {
        if (last_error().empty()) {
            set_last_error("no board answered IDENTIFY on " + port);
        }
        ser->close();
        return false;
    }
    adopt_serial(std::move(ser), port);
    return true;
}

bool SerialDevice::connected_port_present()
{
    const std::string name = port();
    if (name.empty()) {
        return false;
    }
    std::vector<PortInfo> ports;
    std::string error;
    if (!enumerate(ports, error)) {
        // A failed listing says nothing about the board; dropping a working link over it would
        // release the user's held keys for no reason. A real loss shows on the next write.
        return true;
    }
    return std::any_of(ports.begin(), ports.end(),
                       [&](const PortInfo& p) { return p.device == name; });
}

bool SerialDevice::is_connected()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return ser_ && ser_->is_open();
}

void SerialDevice::close()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    close_locked();
}

void SerialDevice::close_locked()
{
    if (ser_) {
        ser_->close();
        ser_.reset();
    }
    port_.clear();
    identity_.clear();
    set_features(DeviceFeatures{});
    move_sync_sequence_ = 0;
}

void SerialDevice::port_failure_locked(const std::string& text)
{
    set_last_error(text.empty() ? std::string("serial port error") : text);
    close_locked();
}

std::string SerialDevice::connected_device_type()
{
    std::string name;
    bool store = false;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!ser_ || !ser_->is_open()) {
            return "";
        }
        name = port_;
        store = device_storage_supported_;
    }
    std::vector<PortInfo> ports;
    std::string error;
    if (enumerate(ports, error)) {
        for (const PortInfo& info : ports) {
            if (info.device != name) {
                continue;
            }
            std::string kind = port_kind_code(info);
            if (!kind.empty()) {
                return kind;
            }
            break;
        }
    }
    return store ? "R" : "A";
}

bool SerialDevice::uses_device_storage()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return device_storage_supported_ && ser_ && ser_->is_open();
}

bool SerialDevice::uses_selective_passthrough()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return selective_passthrough_supported_ && ser_ && ser_->is_open();
}

bool SerialDevice::supports_firmware_mouse_jiggle()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return firmware_mouse_jiggle_supported_ && ser_ && ser_->is_open();
}

// ---------------------------------------------------------------------------------------------
// Writing command lines

bool SerialDevice::write_locked(const std::string& buffer, bool flush)
{
    if (!ser_ || !ser_->is_open()) {
        return false;
    }
    if (!ser_->write(buffer) || (flush && !ser_->flush())) {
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
    std::lock_guard<std::recursive_mutex> g(lock_);
    return write_locked(buffer, flush);
}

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
    if (st != SerialReadStatus::Line) {
        line.clear();
        return st;
    }
    line = clean_reply_line(raw);
    return line.empty() ? SerialReadStatus::Timeout : SerialReadStatus::Line;
}

bool SerialDevice::send_lines_and_wait_sync(const std::vector<std::string>& lines, double timeout)
{
    if (lines.empty() || !is_connected()) {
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
    if (move_sync_id_supported_) {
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
    return await_ack_locked(ser, ok, err, deadline, "output sync failed", "output sync timeout") ==
           AckResult::ok;
}

SerialDevice::AckResult SerialDevice::await_ack_locked(SerialPort& ser, const std::string& ok,
                                                       const std::string& err, double deadline,
                                                       const char* failed_text,
                                                       const char* timeout_text,
                                                       const std::function<bool()>& abort_requested)
{
    while (clock_->now() < deadline) {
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
        if (st == SerialReadStatus::Error) {
            port_failure_locked(ser.error());
            return AckResult::failed;
        }
        if (st != SerialReadStatus::Line) {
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

// ---------------------------------------------------------------------------------------------
// Hardware repeat loop

bool SerialDevice::start_repeat_loop(const std::vector<std::string>& lines)
{
    if (lines.empty() || !repeat_loop_supported_ || lines.size() > REPEAT_LOOP_MAX_LINES) {
        return false;
    }
    std::vector<std::string> out;
    out.reserve(lines.size() + 2);
    out.emplace_back("RCLR");
    for (const auto& line : lines) {
        out.push_back("RACT|" + line);
    }
    out.emplace_back("RSTART");
    return send_lines(out, true);
}

bool SerialDevice::stop_repeat_loop(bool finish_cycle, std::optional<double> timeout,
                                    const std::function<bool()>& abort_requested)
{
    const bool rloop = repeat_loop_supported_;
    const bool rfin = repeat_finish_cycle_supported_;
    const bool rfinack = repeat_finish_ack_supported_;
    if (rloop && finish_cycle && rfinack) {
        return send_repeat_stop_after_cycle_and_wait(timeout.value_or(OUTPUT_SYNC_TIMEOUT_S),
                                                     abort_requested);
    }
    if (rloop && finish_cycle && rfin) {
        return send_line("RSTOPC", true);
    }
    if (rloop) {
        return send_lines_and_wait_sync({"RSTOP"}, OUTPUT_SYNC_TIMEOUT_S);
    }
    if (finish_cycle && rfin) {
        return false;
    }
    return release_all();
}

bool SerialDevice::send_repeat_stop_after_cycle_and_wait(
    double timeout, const std::function<bool()>& abort_requested)
{
    if (!is_connected()) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!ser_ || !ser_->is_open()) {
        return false;
    }
    SerialPort& ser = *ser_;
    ReadTimeoutScope scope(*this, REPEAT_STOP_READ_TIMEOUT_S);
    (void)ser.discard_input();
    const std::string id = next_sequence_id();
    const std::string ok = "OK|RSTOPC|" + id;
    const std::string err = "ERR|RSTOPC|" + id;
    if (!write_locked("RSTOPC|" + id + "\n", true)) {
        return false;
    }
    const double deadline = clock_->now() + std::max(MIN_EXCHANGE_WINDOW_S, timeout);
    switch (await_ack_locked(ser, ok, err, deadline, "repeat finish-cycle failed",
                             "repeat finish-cycle timeout", abort_requested)) {
    case AckResult::ok:
        return true;
    case AckResult::aborted:
        return send_lines_and_wait_sync({"RSTOP"}, OUTPUT_SYNC_TIMEOUT_S);
    case AckResult::failed:
        break;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Configuration store

std::optional<nlohmann::ordered_json> SerialDevice::read_device_config()
{
    if (!is_connected() || !device_storage_supported_) {
        return std::nullopt;
    }
    set_last_error({});
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!ser_ || !ser_->is_open()) {
        // Absent with an empty error would read as "nothing stored".
        set_last_error("device disconnected");
        return std::nullopt;
    }
    SerialPort& ser = *ser_;
    ReadTimeoutScope scope(*this, CONFIG_READ_LINE_TIMEOUT_S);
    (void)ser.discard_input();

    const auto port_error = [&]() -> std::optional<nlohmann::ordered_json> {
        // A failed read leaves the link alone unless the port itself is gone, in which case
        // keeping it would only make every later write fail the same way.
        const std::string text = ser.error();
        if (!ser.is_open()) {
            port_failure_locked(text);
        } else {
            set_last_error(text.empty() ? std::string("serial port error") : text);
        }
        return std::nullopt;
    };
    const auto decode = [&](const std::string& payload) -> std::optional<nlohmann::ordered_json> {
        std::string error;
        auto value = decode_config_payload(payload, &error);
        if (!value) {
            set_last_error(error);
        }
        return value;
    };

    if (!ser.write("GETCFG\n") || !ser.flush()) {
        return port_error();
    }
    std::string chunks;
    bool have_chunks = false;
    const double deadline = clock_->now() + CONFIG_EXCHANGE_TIMEOUT_S;
    while (clock_->now() < deadline) {
        std::string line;
        const SerialReadStatus st = read_reply(ser, line);
        if (st == SerialReadStatus::Error) {
            return port_error();
        }
        if (st != SerialReadStatus::Line) {
            continue;
        }
        if (line == "CFGEMPTY" || line == "CFGNONE") {
            return std::nullopt;
        }
        if (line.rfind("CFGERR|", 0) == 0) {
            set_last_error(line);
            return std::nullopt;
        }
        if (line.rfind("CFG|", 0) == 0) {
            return decode(trim_blanks(std::string_view(line).substr(4)));
        }
        if (line.rfind("CFGDATA|", 0) == 0) {
            chunks += trim_blanks(std::string_view(line).substr(8));
            have_chunks = true;
            continue;
        }
        if (line == "CFGEND" && have_chunks) {
            return decode(chunks);
        }
    }
    set_last_error("device config read timeout");
    return std::nullopt;
}

bool SerialDevice::config_store_exchange(const std::vector<std::string>& lines,
                                         const char* timeout_text)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!ser_ || !ser_->is_open()) {
        set_last_error("device disconnected");
        return false;
    }
    SerialPort& ser = *ser_;
    ReadTimeoutScope scope(*this, CONFIG_WRITE_LINE_TIMEOUT_S);
    (void)ser.discard_input();
    for (const auto& line : lines) {
        if (!write_locked(line + "\n", false)) {
            return false;
        }
    }
    if (!ser.flush()) {
        port_failure_locked(ser.error());
        return false;
    }
    const double deadline = clock_->now() + CONFIG_EXCHANGE_TIMEOUT_S;
    while (clock_->now() < deadline) {
        std::string line;
        const SerialReadStatus st = read_reply(ser, line);
        if (st == SerialReadStatus::Error) {
            port_failure_locked(ser.error());
            return false;
        }
        if (st != SerialReadStatus::Line) {
            continue;
        }
        if (line == "CFGOK") {
            return true;
        }
        if (line.rfind("CFGERR|", 0) == 0) {
            set_last_error(line);
            return false;
        }
    }
    set_last_error(timeout_text);
    return false;
}

bool SerialDevice::write_device_config(const nlohmann::ordered_json& raw)
{
    if (!device_storage_supported_) {
        set_last_error("device storage unsupported");
        return false;
    }
    set_last_error({});
    std::string error;
    const auto payload = encode_config_payload(raw, &error);
    if (!payload) {
        set_last_error(error);
        return false;
    }
    std::vector<std::string> lines;
    lines.push_back("SETCFG|" + std::to_string(payload->size()));
    for (auto& chunk : split_config_chunks(*payload)) {
        lines.push_back("CFGDATA|" + chunk);
    }
    lines.emplace_back("CFGEND");
    return config_store_exchange(lines, "device config write timeout");
}

bool SerialDevice::clear_device_config()
{
    if (!device_storage_supported_) {
        set_last_error("device storage unsupported");
        return false;
    }
    set_last_error({});
    return config_store_exchange({"SETCFG|0", "CFGEND"}, "device config clear timeout");
}

} // namespace qs::device
