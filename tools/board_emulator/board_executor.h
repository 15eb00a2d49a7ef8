#pragma once

#include "board_emulator/board_emulator.h"
#include "board_emulator/config_store.h"

#include <cstddef>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qs::emu {

// One HID report's worth of output, handed to the sink after the executor lock is released.
struct HidEvent {
    enum class Kind { Key, Button, Wheel, Move };
    Kind kind = Kind::Key;
    std::string key;
    char button = 0;
    bool down = false;
    int a = 0; // wheel steps, or dx
    int b = 0; // dy
};

// What one run of the executor produced, in order.
struct ExecutorOutput {
    std::vector<HidEvent> hid;
    std::vector<std::string> replies; // one entry per reply line, without the line feed
    std::vector<LoggedLine> log;
    // For each entry of `log`, how many entries of `hid` had been made when its line was
    // carried out: the line came after those reports and before the rest.
    std::vector<std::size_t> hid_before_log;
};

// The firmware proper: carries command lines out against a clock it is handed, with no threads
// and no I/O, so its timing can be checked by stepping time. Three independent players share
// the HID reports: the line queue (strictly in arrival order, paused by "WT"), the repeat loop
// and the jiggle. A report goes out at most once per report interval, whoever sends it.
class BoardExecutor {
public:
    static constexpr std::size_t kLoopCapacity = 40;
    static constexpr double kIdle = std::numeric_limits<double>::infinity();

    BoardExecutor(const EmulatorOptions& options, ConfigStore& store);

    void push_line(std::string line);
    // Carries out everything that is due at `now`; answers when there is more to do (kIdle when
    // nothing is pending). Never blocks.
    double run(double now, ExecutorOutput& out);
    // The board loses power: queued lines, loop, jiggle and a half transfer are dropped and
    // everything held is released.
    void power_off(double now, ExecutorOutput& out);

    void set_sync_replies(bool on) { sync_replies_ = on; }
    void set_error_replies(bool on) { error_replies_ = on; }

    bool has_feature(const std::string& token) const;
    std::string identity_line() const;

    const std::set<std::string>& held_keys() const { return held_keys_; }
    const std::set<char>& held_buttons() const { return held_buttons_; }
    bool repeat_loop_running() const { return loop_running_; }
    bool jiggle_running() const { return jiggle_running_; }
    std::size_t queued_lines() const { return incoming_.size(); }
    int pointer_x() const { return pointer_x_; }
    int pointer_y() const { return pointer_y_; }

private:
    struct Op {
        enum class Kind { KeyDown, KeyUp, ButtonDown, ButtonUp, Wheel, Move, ReleaseAll, Wait };
        Op(Kind k, std::string key_name = {}, char btn = 0, int first = 0, int second = 0,
           bool from_jiggle = false)
            : kind(k), key(std::move(key_name)), button(btn), a(first), b(second),
              jiggle(from_jiggle)
        {}
        Kind kind = Kind::Wait;
        std::string key;
        char button = 0;
        int a = 0;
        int b = 0;
        bool jiggle = false;
    };
    struct Player {
        std::deque<Op> ops;
        double ready_at = 0.0;
    };
    enum class Transfer { None, Receiving, Rejected };

    bool step(Player& p, double now, ExecutorOutput& out,
              bool (BoardExecutor::*refill)(double, ExecutorOutput&));
    bool refill_queue(double now, ExecutorOutput& out);
    bool refill_loop(double now, ExecutorOutput& out);
    bool refill_jiggle(double now, ExecutorOutput& out);
    double next_due(const Player& p, bool can_refill) const;
    bool emit(const Op& op, ExecutorOutput& out);

    // Parses a line that only makes HID output or waits; answers an empty text on success,
    // else why the line does nothing. Ops are appended only on success.
    std::string expand_hid_line(const std::string& line, std::deque<Op>& ops) const;
    void execute_line(const std::string& line, double now, ExecutorOutput& out);
    std::string execute_sync(const std::string& rest, bool has_id, ExecutorOutput& out);
    std::string execute_loop_command(const std::string& cmd, const std::string& rest, bool has_rest,
                                     double now, ExecutorOutput& out);
    std::string execute_jiggle_command(const std::string& cmd, const std::string& rest, double now);
    std::string execute_store_command(const std::string& cmd, const std::string& rest,
                                      ExecutorOutput& out);
    void stop_loop();
    void finish_loop_stop(ExecutorOutput& out, bool failed);

    EmulatorOptions options_;
    ConfigStore& store_;
    double interval_s_;
    bool sync_replies_ = true;
    bool error_replies_ = false;

    std::deque<std::string> incoming_;
    Player queue_;
    Player loop_;
    Player jiggle_;
    double next_report_at_ = 0.0;

    std::set<std::string> held_keys_;
    std::set<char> held_buttons_;
    int pointer_x_ = 0;
    int pointer_y_ = 0;
    bool coordinate_section_ = false;

    std::vector<std::string> loop_lines_;
    bool loop_overflow_ = false; // a line was refused since RCLR: the buffer cannot be started
    bool loop_running_ = false;
    std::size_t loop_index_ = 0;
    double loop_cycle_start_ = 0.0;
    bool loop_stop_after_cycle_ = false;
    std::optional<std::string> loop_stop_id_;

    bool jiggle_running_ = false;
    int jiggle_pixels_ = 0;
    int jiggle_interval_ms_ = 0;
    int jiggle_direction_ = 1;
    int jiggle_offset_ = 0;

    Transfer transfer_ = Transfer::None;
    std::size_t transfer_expected_ = 0;
    std::string transfer_data_;
    bool transfer_overflow_ = false;
};

} // namespace qs::emu
