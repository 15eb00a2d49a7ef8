#pragma once

#include "device/device_features.h"
#include "device/move_plan.h"
#include "device/pointer_target.h"
#include "device/port_enumerator.h"
#include "model/action_model.h"
#include "platform/clock.h"
#include "platform/desktop_api.h"
#include "platform/serial_port.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::device {

inline constexpr int SERIAL_BAUD = 115200;
inline constexpr std::string_view IDENTIFY_COMMAND = "IDENTIFY";
inline constexpr std::string_view DEVICE_IDENTITY = "KESTREL_QUILL_STREAM_V1";

struct KnownUsbId {
    std::uint16_t vid;
    std::uint16_t pid;
    char kind; // "A" (ATmega32U4 family) or "R" (RP2040 family)
};

inline constexpr std::array<KnownUsbId, 12> KNOWN_ARDUINO_USB_IDS{{
    {0x2341, 0x8036, 'A'},
    {0x2341, 0x8037, 'A'},
    {0x2A03, 0x8036, 'A'},
    {0x2A03, 0x8037, 'A'},
    {0x1B4F, 0x9205, 'A'},
    {0x1B4F, 0x9206, 'A'},
    {0x2E8A, 0x0003, 'R'},
    {0x2E8A, 0x0005, 'R'},
    {0x2E8A, 0x0009, 'R'},
    {0x2E8A, 0x000A, 'R'},
    {0x2E8A, 0x000B, 'R'},
    {0x2E8A, 0x000C, 'R'},
}};

// Time-outs and limits of the link, in seconds where they are times.
inline constexpr double PORT_READ_TIMEOUT_S = 0.3;
inline constexpr double IDENTIFY_SETTLE_S = 1.05;
inline constexpr double IDENTIFY_DEADLINE_S = 1.8;
inline constexpr int IDENTIFY_READS_PER_ATTEMPT = 5;
inline constexpr double IDENTIFY_RETRY_PAUSE_S = 0.12;
inline constexpr double OUTPUT_SYNC_TIMEOUT_S = 3.25;
inline constexpr double SYNC_READ_TIMEOUT_S = 0.01;
inline constexpr double MIN_EXCHANGE_WINDOW_S = 0.05;
inline constexpr double REPEAT_STOP_READ_TIMEOUT_S = 0.005;
inline constexpr std::size_t REPEAT_LOOP_MAX_LINES = 40;
inline constexpr double CONFIG_EXCHANGE_TIMEOUT_S = 2.5;
inline constexpr double CONFIG_READ_LINE_TIMEOUT_S = 0.05;
inline constexpr double CONFIG_WRITE_LINE_TIMEOUT_S = 0.08;
inline constexpr double RELATIVE_STEP_PAUSE_S = 0.003;
inline constexpr double RELEASE_SETTLE_S = 0.012;

// last_error after a checked configuration read whose two answers differed.
inline constexpr std::string_view CONFIG_READS_DIFFER_TEXT =
    "device config read not confirmed: two reads of the board's store differed";

// last_error after a scan that found no board.
inline constexpr std::string_view AUTO_CONNECT_NOT_FOUND_TEXT =
    "자동 검색 대상 장치를 찾지 못했어.";

// What SerialDevice needs from the outside world; tests hand in their own.
struct SerialDeviceDeps {
    std::shared_ptr<PortEnumerator> enumerator;                          // default: the system's
    std::function<std::unique_ptr<platform::SerialPort>()> port_factory; // default: the system's
    const platform::Clock* clock = nullptr; // default: SteadyClock::instance()
    std::function<void(double)> sleep;      // seconds; default: sleeps on `clock`
    // Cursor and pointer settings for absolute moves; nullptr: the desktop in force when asked.
    platform::DesktopApi* desktop = nullptr;
    // Where failed absolute moves are reported; default: a line on standard output.
    std::function<void(const std::string&)> console;
    // Re-resolves absolute targets against the window in front; may be set later with
    // set_pointer_target_resolver. Without one, targets are plain screen positions.
    PointerTargetResolver resolve_pointer_target;
};

class PointerMover;

// The application's one link to the board: finds and identifies it, writes command lines, runs
// the reply exchanges (output sync, repeat-loop stop, configuration transfer).
//
// Locking: `lock` is re-entrant and innermost of the program (the lines-sent observer runs
// under it and takes only leaf locks). It guards the port, its name, the
// identity and every exchange, so a batch of lines and its sync request, or a whole
// configuration transfer, is never interleaved with another writer's lines. Exchanges hold it
// up to their time-out; other writers wait, except that plain lines written while an exchange
// waits for its reply are handed to that exchange and leave between its reads (so the keyboard
// hook never waits for a board loop to finish its cycle). The feature flags are one atomic snapshot
// so that users may read them without the lock. Nothing here throws.
class SerialDevice {
public:
    explicit SerialDevice(SerialDeviceDeps deps = {});
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // --- finding and keeping the link ---------------------------------------------------------
    static bool is_known_arduino_port(const PortInfo& info);
    // Known boards first, then by port name as text (COM10 before COM3).
    static std::vector<PortInfo> sort_port_infos(std::vector<PortInfo> ports);
    // "A" or "R" from a port's USB vendor or, failing that, its names; "" when neither tells.
    static std::string port_kind_code(const PortInfo& info);
    // The system's ports in trial order (empty when enumeration fails).
    std::vector<PortInfo> sorted_port_infos();

    // Opens at SERIAL_BAUD with the 0.3 s read time-out and discards stale bytes; nullptr with
    // the reason in `error` when the port cannot be opened.
    std::unique_ptr<platform::SerialPort> open_port(const std::string& port, std::string& error);
    // Asks an open, not yet adopted port for the identity line; on true detected_identity()
    // holds it.
    bool identify_serial(platform::SerialPort& ser, double wait_after_open = IDENTIFY_SETTLE_S);
    void adopt_serial(std::unique_ptr<platform::SerialPort> ser, const std::string& port);
    void apply_identity_features(std::string_view identity);
    bool auto_connect();
    // Opens, identifies and adopts one named port (no scan). A helper for tools and tests.
    bool connect_port(const std::string& port);
    bool connected_port_present();
    bool is_connected();
    void close();
    // "" when not connected, else "A" (Wicket) or "R" (Corvid).
    std::string connected_device_type();
    bool uses_device_storage();
    bool uses_selective_passthrough();
    bool supports_firmware_mouse_jiggle();

    std::string port();
    std::string identity();
    std::string detected_identity() const;
    std::string last_error() const;
    DeviceFeatures features() const;

    // One snapshot of the flags, read without a lock.
    bool fast_move_supported() const { return features().fast_move_supported; }
    bool move_sync_supported() const { return features().move_sync_supported; }
    bool move_sync_id_supported() const { return features().move_sync_id_supported; }
    bool repeat_loop_supported() const { return features().repeat_loop_supported; }
    bool repeat_finish_cycle_supported() const { return features().repeat_finish_cycle_supported; }
    bool repeat_finish_ack_supported() const { return features().repeat_finish_ack_supported; }
    bool direct_coordinate_supported() const { return features().direct_coordinate_supported; }
    bool device_storage_supported() const { return features().device_storage_supported; }
    bool selective_passthrough_supported() const
    {
        return features().selective_passthrough_supported;
    }
    bool firmware_mouse_jiggle_supported() const
    {
        return features().firmware_mouse_jiggle_supported;
    }

    // Running id of sync and finish-cycle requests; seeded from the clock at adoption.
    std::uint32_t move_sync_sequence() const { return move_sync_sequence_.load(); }
    void set_move_sync_sequence(std::uint32_t value) { move_sync_sequence_.store(value); }

    // The device lock, for callers that must keep several calls together.
    std::recursive_mutex& lock() { return lock_; }
    // Serialises absolute pointer moves across macro threads.
    std::mutex& move_lock() { return move_lock_; }

    // --- writing command lines ----------------------------------------------------------------
    bool send_line(std::string_view line, bool flush = false);
    // All lines leave in one write; an empty list is refused.
    bool send_lines(const std::vector<std::string>& lines, bool flush = false);
    bool send_line_and_wait_ack(std::string_view line);
    bool send_key_event(std::string_view key, bool pressed, bool flush = true);

    static std::optional<std::vector<std::string>> action_to_lines(const model::ActionModel& a);
    static std::optional<std::vector<std::string>>
    build_action_lines(const std::vector<model::ActionModel>& actions, bool standard_delay_enabled,
                       int standard_delay_ms);
    bool execute_action(const model::ActionModel& action);

    // Writes `lines` and a sync request in one piece, then waits until the board confirms it
    // carried them out. Holds the lock for the whole exchange.
    bool send_lines_and_wait_sync(const std::vector<std::string>& lines,
                                  double timeout = OUTPUT_SYNC_TIMEOUT_S);
    // Waits until the board confirms it carried out every line written before (a sync request
    // of its own). Holds the lock for the whole exchange.
    bool sync_output(double timeout = OUTPUT_SYNC_TIMEOUT_S);
    bool release_all();
    // "RA" as a plain line, without waiting: for a caller that keeps it in order with other
    // lines and waits with sync_output afterwards.
    bool write_release_all();
    bool release_all_and_settle(double settle_seconds = RELEASE_SETTLE_S);

    bool start_firmware_mouse_jiggle(int pixels = 0, int interval_ms = 5);
    bool stop_firmware_mouse_jiggle();

    // --- pointer ------------------------------------------------------------------------------
    // Steps of at most 127 per axis, 3 ms apart; write failures are not reported.
    void move_rel_chunked(int dx, int dy);
    // Puts the pointer on a screen position (re-resolved for the window in front when a resolver
    // is set; `action` is the action being played, whose coord_meta the resolver reads). One
    // absolute move at a time across all threads (move_lock); pointer acceleration is off while
    // it runs and comes back on every way out. False, with last_error and a console line, when
    // no board is connected or the pointer did not get there.
    bool move_abs(int target_x, int target_y, const model::ActionModel* action = nullptr);
    // "CEND": closes the coordinate section after an action list that held absolute moves.
    bool end_coordinate_guard();
    void set_pointer_target_resolver(PointerTargetResolver resolver);
    // Told the outcome after each absolute move, once the pointer rests where the move left it
    // (dry runs report the cursor); nullptr removes it. Runs on the moving thread, outside
    // move_lock.
    void set_move_abs_observer(std::function<void(bool)> observer);
    // Told every buffer of command lines as soon as it has left for the board (the port's write
    // returned), with the device lock held: the observer may take leaf locks only, and must not
    // call back into the device. nullptr removes it.
    void set_lines_sent_observer(std::function<void(std::string_view buffer)> observer);
    // Told, with the device lock held, when the board has answered a "SYNC": every line sent
    // before it has been carried out. Same rules as the lines-sent observer.
    void set_output_confirmed_observer(std::function<void()> observer);

    bool send_move_plan(const MovePlan& steps);
    bool send_homed_move_plan(const MovePlan& home_steps, const MovePlan& target_steps,
                              int settle_ms = HOMED_SETTLE_DEFAULT_MS);
    bool move_abs_hid_precise(int x, int y);
    bool finish_abs_hid_move(int x, int y);
    bool cursor_within_target(int x, int y, int tolerance = 2);
    bool confirm_abs_position(int x, int y, int tolerance = 2, double stable = 0.018,
                              double max_wait = 0.055);
    platform::ScreenPoint wait_cursor_after_plan(int previous_x, int previous_y, double max_wait);

    // --- hardware repeat loop -----------------------------------------------------------------
    bool start_repeat_loop(const std::vector<std::string>& lines);
    bool stop_repeat_loop(bool finish_cycle = false, std::optional<double> timeout = std::nullopt,
                          const std::function<bool()>& abort_requested = {});
    bool send_repeat_stop_after_cycle_and_wait(double timeout = OUTPUT_SYNC_TIMEOUT_S,
                                               const std::function<bool()>& abort_requested = {});

    // --- configuration store ------------------------------------------------------------------
    // Nothing with an empty last_error: the board stores nothing. Nothing with a non-empty
    // last_error: the read failed.
    std::optional<nlohmann::ordered_json> read_device_config();
    // The same, for reads whose result replaces data (an import into the PC's file, a backup):
    // the board is read twice under one lock hold and only identical answers count, since the
    // stored text carries no length or checksum. Differing answers: nothing, with
    // CONFIG_READS_DIFFER_TEXT in last_error.
    std::optional<nlohmann::ordered_json> read_device_config_checked();
    // Stores the configuration content of `raw` (device_config_content: "active_profile_id" is
    // never stored on the board).
    bool write_device_config(const nlohmann::ordered_json& raw);
    bool clear_device_config();

private:
    class ReadTimeoutScope;
    friend class PointerMover; // reports its failures through last_error

    void set_last_error(std::string text) const;
    void set_features(const DeviceFeatures& f);
    void close_locked();
    // Records a port failure and drops the link; the caller holds the lock.
    void port_failure_locked(const std::string& text);
    bool write_locked(const std::string& buffer, bool flush);
    // Writes `lines` (none for a bare request) and a sync request, then waits for its reply.
    bool sync_exchange(const std::vector<std::string>& lines, double timeout);
    std::string next_sequence_id();
    // One trimmed reply line; Timeout for nothing or an empty line.
    platform::SerialReadStatus read_reply(platform::SerialPort& ser, std::string& line);
    // While an exchange holds the lock and waits for its reply, plain lines of other writers
    // are handed to it instead of waiting for the lock (relay_lines answers false when no
    // exchange takes them); the exchange writes them between its reads and before it ends.
    class RelayScope;
    bool relay_lines(const std::string& buffer, bool flush);
    // Writes what was handed over; `closing` ends one RelayScope (the outermost writes the rest
    // and closes the relay). The caller holds the lock.
    void write_relayed_locked(bool closing);
    enum class AckResult { ok, failed, aborted };
    // Reads replies until `ok` or `err` arrives, the deadline passes (timeout_text) or
    // abort_requested says stop; `err` sets failed_text. Called with the device lock held.
    AckResult await_ack_locked(platform::SerialPort& ser, const std::string& ok,
                               const std::string& err, double deadline, const char* failed_text,
                               const char* timeout_text,
                               const std::function<bool()>& abort_requested = {});
    bool enumerate(std::vector<PortInfo>& ports, std::string& error);
    // One GETCFG exchange; the caller holds the lock and has cleared last_error.
    std::optional<nlohmann::ordered_json> read_config_locked();
    // Clears last_error under the lock, then writes `lines` and waits for CFGOK.
    bool config_store_exchange(const std::vector<std::string>& lines, const char* timeout_text);
    void sleep_seconds(double s) const;

    std::shared_ptr<PortEnumerator> enumerator_;
    std::function<std::unique_ptr<platform::SerialPort>()> port_factory_;
    const platform::Clock* clock_;
    std::function<void(double)> sleep_;
    std::unique_ptr<PointerMover> pointer_;
    mutable std::mutex resolver_lock_; // leaf lock for the resolver
    PointerTargetResolver resolve_pointer_target_;
    std::function<void(bool)> move_abs_observer_; // guarded by resolver_lock_

    std::unique_ptr<platform::SerialPort> ser_;
    std::recursive_mutex lock_;
    std::function<void(std::string_view)> lines_sent_observer_; // guarded by lock_
    std::function<void()> output_confirmed_observer_;           // guarded by lock_
    // Whether the link was open when last seen under the lock; answers is_connected while an
    // exchange holds the lock.
    std::atomic<bool> link_open_{false};
    mutable std::mutex relay_lock_; // leaf lock for the three fields below
    int relay_depth_ = 0;
    std::string relay_buffer_;
    bool relay_flush_ = false;
    std::mutex move_lock_;
    std::string port_;
    std::string identity_;

    mutable std::mutex text_lock_; // leaf lock for the two texts below
    std::string detected_identity_;
    mutable std::string last_error_;

    // The identity's feature flags, published whole (DeviceFeatures::to_bits) when a board is
    // adopted or dropped; the hot paths read them without the lock.
    std::atomic<DeviceFeatures::Bits> feature_bits_{0};
    std::atomic<std::uint32_t> move_sync_sequence_{0};
};

} // namespace qs::device
