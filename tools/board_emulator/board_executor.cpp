#include "board_emulator/board_executor.h"

#include "board_emulator/board_keys.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace qs::emu {
namespace {

constexpr const char* kIdentityPrefix = "KESTREL_QUILL_STREAM_V1";
constexpr int kMaxWaitMs = 3'600'000;
constexpr int kMaxWheelSteps = 32'767;
constexpr int kMaxStep = 127;
// A loop cycle never repeats faster than this, so a cycle without waits cannot spin the
// executor (a real board is held to the USB frame rate anyway).
constexpr double kMinCycleSeconds = 0.001;

std::string_view trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// A plain signed decimal integer, as the protocol writes numbers: an optional "-" and digits,
// nothing else (no "+", no blanks), within [lo, hi].
bool parse_int(std::string_view text, int lo, int hi, int& value)
{
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 12 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || v < lo || v > hi) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

std::vector<std::string_view> split_fields(std::string_view s)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const auto bar = s.find('|', start);
        out.push_back(
            s.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) {
            return out;
        }
        start = bar + 1;
    }
}

bool valid_button(std::string_view b)
{
    return b == "L" || b == "R" || b == "M";
}

} // namespace

BoardExecutor::BoardExecutor(const EmulatorOptions& options, ConfigStore& store)
    : options_(options), store_(store),
      interval_s_(std::max(0.0, options.report_interval_ms) / 1000.0)
{}

bool BoardExecutor::has_feature(const std::string& token) const
{
    // The application finds tokens by substring search over the line, so the board does the same:
    // "SYNCID" brings "SYNC" along and "RFINACK" brings "RFIN".
    return options_.feature_tokens.find(token) != std::string::npos;
}

std::string BoardExecutor::identity_line() const
{
    std::string line = kIdentityPrefix;
    line += '|';
    line += options_.kind;
    line += '|';
    line += options_.feature_tokens;
    return line;
}

void BoardExecutor::push_line(std::string line)
{
    incoming_.push_back(std::move(line));
}

double BoardExecutor::run(double now, ExecutorOutput& out)
{
    // Bounded so that a flood of instant lines cannot hold the caller's lock for long.
    for (int budget = 0; budget < 20000; ++budget) {
        bool progress = false;
        progress |= step(queue_, now, out, &BoardExecutor::refill_queue);
        progress |= step(loop_, now, out, &BoardExecutor::refill_loop);
        progress |= step(jiggle_, now, out, &BoardExecutor::refill_jiggle);
        if (!progress) {
            return std::min({next_due(queue_, !incoming_.empty()), next_due(loop_, loop_running_),
                             next_due(jiggle_, jiggle_running_)});
        }
    }
    return now;
}

double BoardExecutor::next_due(const Player& p, bool can_refill) const
{
    if (p.ops.empty() && !can_refill) {
        return kIdle;
    }
    double t = p.ready_at;
    if (!p.ops.empty() && p.ops.front().kind != Op::Kind::Wait && interval_s_ > 0.0) {
        t = std::max(t, next_report_at_);
    }
    return t;
}

bool BoardExecutor::step(Player& p, double now, ExecutorOutput& out,
                         bool (BoardExecutor::*refill)(double, ExecutorOutput&))
{
    if (p.ready_at > now) {
        return false;
    }
    if (p.ops.empty()) {
        return (this->*refill)(now, out);
    }
    const Op& op = p.ops.front();
    if (op.kind == Op::Kind::Wait) {
        p.ready_at = now + op.a / 1000.0;
        p.ops.pop_front();
        return true;
    }
    if (interval_s_ > 0.0 && next_report_at_ > now) {
        return false;
    }
    const Op taken = op;
    p.ops.pop_front();
    if (emit(taken, out)) {
        next_report_at_ = now + interval_s_;
    }
    return true;
}

bool BoardExecutor::emit(const Op& op, ExecutorOutput& out)
{
    switch (op.kind) {
    case Op::Kind::KeyDown:
        if (!held_keys_.insert(op.key).second) {
            return false; // already down: the next report would say the same
        }
        out.hid.push_back({HidEvent::Kind::Key, op.key, 0, true, 0, 0});
        return true;
    case Op::Kind::KeyUp:
        if (held_keys_.erase(op.key) == 0) {
            return false;
        }
        out.hid.push_back({HidEvent::Kind::Key, op.key, 0, false, 0, 0});
        return true;
    case Op::Kind::ButtonDown:
        if (!held_buttons_.insert(op.button).second) {
            return false;
        }
        out.hid.push_back({HidEvent::Kind::Button, {}, op.button, true, 0, 0});
        return true;
    case Op::Kind::ButtonUp:
        if (held_buttons_.erase(op.button) == 0) {
            return false;
        }
        out.hid.push_back({HidEvent::Kind::Button, {}, op.button, false, 0, 0});
        return true;
    case Op::Kind::Wheel:
        if (op.a == 0) {
            return false;
        }
        out.hid.push_back({HidEvent::Kind::Wheel, {}, 0, false, op.a, 0});
        return true;
    case Op::Kind::Move:
        if (op.a == 0 && op.b == 0) {
            return false;
        }
        pointer_x_ += op.a;
        pointer_y_ += op.b;
        if (op.jiggle) {
            jiggle_offset_ += op.a;
        }
        out.hid.push_back({HidEvent::Kind::Move, {}, 0, false, op.a, op.b});
        return true;
    case Op::Kind::ReleaseAll: {
        const bool any = !held_keys_.empty() || !held_buttons_.empty();
        for (const auto& k : held_keys_) {
            out.hid.push_back({HidEvent::Kind::Key, k, 0, false, 0, 0});
        }
        for (char b : held_buttons_) {
            out.hid.push_back({HidEvent::Kind::Button, {}, b, false, 0, 0});
        }
        held_keys_.clear();
        held_buttons_.clear();
        return any;
    }
    case Op::Kind::Wait:
        break;
    }
    return false;
}

std::string BoardExecutor::expand_hid_line(const std::string& line, std::deque<Op>& ops) const
{
    const std::string_view view(line);
    const auto bar = view.find('|');
    const std::string_view cmd = view.substr(0, bar);
    const bool has_rest = bar != std::string_view::npos;
    const std::string_view rest = has_rest ? view.substr(bar + 1) : std::string_view{};

    if (cmd == "KD" || cmd == "KU" || cmd == "KP") {
        // The key is the whole rest of the line: "|" itself is a key name.
        if (!has_rest || rest.empty()) {
            return "missing key";
        }
        if (!board_key_supported(rest)) {
            return "unknown key";
        }
        const std::string key(rest);
        if (cmd != "KU") {
            ops.push_back({Op::Kind::KeyDown, key});
        }
        if (cmd != "KD") {
            ops.push_back({Op::Kind::KeyUp, key});
        }
        return {};
    }
    if (cmd == "WT") {
        int ms = 0;
        if (!has_rest || !parse_int(rest, 0, kMaxWaitMs, ms)) {
            return "bad wait";
        }
        ops.push_back({Op::Kind::Wait, {}, 0, ms});
        return {};
    }
    if (cmd == "MC" || cmd == "MD" || cmd == "MU") {
        if (!has_rest || !valid_button(rest)) {
            return "bad button";
        }
        const char b = rest.front();
        if (cmd != "MU") {
            ops.push_back({Op::Kind::ButtonDown, {}, b});
        }
        if (cmd != "MD") {
            ops.push_back({Op::Kind::ButtonUp, {}, b});
        }
        return {};
    }
    if (cmd == "WH") {
        int steps = 0;
        if (!has_rest || !parse_int(rest, -kMaxWheelSteps, kMaxWheelSteps, steps)) {
            return "bad wheel steps";
        }
        // One report carries at most 127 steps either way.
        while (steps != 0) {
            const int s = std::clamp(steps, -kMaxStep, kMaxStep);
            ops.push_back({Op::Kind::Wheel, {}, 0, s});
            steps -= s;
        }
        return {};
    }
    if (cmd == "MV" || cmd == "MB") {
        if (cmd == "MB" && !has_feature("FAST")) {
            return "unknown command";
        }
        const auto fields = split_fields(has_rest ? rest : std::string_view{});
        const std::size_t want = cmd == "MV" ? 2 : 3;
        int dx = 0;
        int dy = 0;
        int count = 1;
        if (!has_rest || fields.size() != want || !parse_int(fields[0], -kMaxStep, kMaxStep, dx) ||
            !parse_int(fields[1], -kMaxStep, kMaxStep, dy) ||
            (want == 3 && !parse_int(fields[2], 2, 10, count))) {
            return "bad move";
        }
        for (int i = 0; i < count; ++i) {
            ops.push_back({Op::Kind::Move, {}, 0, dx, dy});
        }
        return {};
    }
    return "unknown command";
}

bool BoardExecutor::refill_queue(double now, ExecutorOutput& out)
{
    if (incoming_.empty()) {
        return false;
    }
    std::string line = std::move(incoming_.front());
    incoming_.pop_front();
    execute_line(line, now, out);
    return true;
}

void BoardExecutor::execute_line(const std::string& raw, double now, ExecutorOutput& out)
{
    const std::string line(trim(raw));
    if (line.empty()) {
        return;
    }
    const auto bar = line.find('|');
    const std::string cmd = line.substr(0, bar);
    const bool has_rest = bar != std::string::npos;
    const std::string rest = has_rest ? line.substr(bar + 1) : std::string{};
    std::string note;

    if (cmd == "IDENTIFY" && !has_rest) {
        out.replies.push_back(identity_line());
    } else if (cmd == "RA" && !has_rest) {
        queue_.ops.push_back({Op::Kind::ReleaseAll});
    } else if (cmd == "SYNC") {
        note = execute_sync(rest, has_rest, out);
    } else if (cmd == "CBEGIN" || cmd == "CEND") {
        if (!has_feature("CDIRECT") || has_rest) {
            note = "unknown command";
        } else {
            coordinate_section_ = cmd == "CBEGIN";
        }
    } else if (cmd == "JSTART" || cmd == "JSTOP") {
        note = has_feature("JIGGLE") ? execute_jiggle_command(cmd, rest, now) : "unknown command";
    } else if (cmd == "RCLR" || cmd == "RACT" || cmd == "RSTART" || cmd == "RSTOP" ||
               cmd == "RSTOPC") {
        note = has_feature("RLOOP") ? execute_loop_command(cmd, rest, has_rest, now, out)
                                    : "unknown command";
    } else if (cmd == "GETCFG" || cmd == "SETCFG" || cmd == "CFGDATA" || cmd == "CFGEND") {
        note = has_feature("STORE") ? execute_store_command(cmd, rest, out) : "unknown command";
    } else {
        note = expand_hid_line(line, queue_.ops);
    }
    out.hid_before_log.push_back(out.hid.size());
    out.log.push_back(LoggedLine{now, line, note});
}

std::string BoardExecutor::execute_sync(const std::string& rest, bool has_id, ExecutorOutput& out)
{
    if (has_id && rest.empty()) {
        return "missing sync id";
    }
    if (!sync_replies_) {
        return "sync reply withheld";
    }
    std::string reply = error_replies_ ? "ERR|SYNC" : "OK|SYNC";
    // A board without ids answers the plain form even to a tagged request.
    if (has_id && has_feature("SYNCID")) {
        reply += "|" + rest;
    }
    out.replies.push_back(std::move(reply));
    return {};
}

void BoardExecutor::stop_loop()
{
    loop_running_ = false;
    loop_stop_after_cycle_ = false;
    loop_stop_id_.reset();
    // The line in hand finishes its reports (a tap is never cut between press and release, as on
    // the board, where a line runs whole); only its wait is abandoned.
    std::erase_if(loop_.ops, [](const Op& op) { return op.kind == Op::Kind::Wait; });
    // The board reads its next queued line only after that line in hand is done, so its
    // remaining reports go ahead of the queue: a SYNC sent after the stop then answers only once
    // the key of a half-done tap is up again.
    queue_.ops.insert(queue_.ops.begin(), loop_.ops.begin(), loop_.ops.end());
    loop_.ops.clear();
    loop_.ready_at = std::min(loop_.ready_at, 0.0);
}

void BoardExecutor::finish_loop_stop(ExecutorOutput& out, bool failed)
{
    const auto id = loop_stop_id_;
    stop_loop();
    if (id && has_feature("RFINACK")) {
        out.replies.push_back((failed ? "ERR|RSTOPC|" : "OK|RSTOPC|") + *id);
    }
}

std::string BoardExecutor::execute_loop_command(const std::string& cmd, const std::string& rest,
                                                bool has_rest, double now, ExecutorOutput& out)
{
    if (cmd == "RCLR") {
        const bool was_running = loop_running_;
        stop_loop();
        loop_lines_.clear();
        loop_overflow_ = false;
        return was_running ? "loop stopped by clear" : "";
    }
    if (cmd == "RACT") {
        if (!has_rest || rest.empty()) {
            loop_overflow_ = true;
            return "empty loop line refused";
        }
        if (loop_lines_.size() >= kLoopCapacity) {
            // Dropping one line would loop a different macro (a key pressed and never released);
            // the whole buffer is refused instead until the next RCLR.
            loop_overflow_ = true;
            return "loop full (40 lines); loop refused until RCLR";
        }
        std::deque<Op> probe;
        const std::string why = expand_hid_line(rest, probe);
        if (!why.empty()) {
            loop_overflow_ = true;
            return "loop line refused: " + why;
        }
        loop_lines_.push_back(rest);
        return {};
    }
    if (cmd == "RSTART") {
        if (loop_lines_.empty()) {
            return "loop empty";
        }
        if (loop_overflow_) {
            return "loop refused: a line was refused since RCLR";
        }
        stop_loop(); // a tap in hand still completes before the new cycle begins
        loop_running_ = true;
        loop_index_ = 0;
        loop_.ready_at = now;
        loop_cycle_start_ = now;
        return {};
    }
    if (cmd == "RSTOP") {
        const bool was_running = loop_running_;
        stop_loop();
        return was_running ? "" : "loop not running";
    }
    // RSTOPC: stop once the running cycle is complete.
    if (!has_feature("RFIN")) {
        return "unknown command";
    }
    const std::optional<std::string> id =
        has_rest ? std::optional<std::string>(rest) : std::nullopt;
    if (id && id->empty()) {
        return "missing stop id";
    }
    if (error_replies_) {
        // Failing to finish the cycle must not leave the loop typing on its own: stop now.
        loop_stop_id_ = id;
        finish_loop_stop(out, true);
        return "finish-cycle stop failed on purpose";
    }
    if (!loop_running_) {
        loop_stop_id_ = id;
        finish_loop_stop(out, false);
        return "loop not running";
    }
    loop_stop_after_cycle_ = true;
    loop_stop_id_ = id;
    return {};
}

bool BoardExecutor::refill_loop(double now, ExecutorOutput& out)
{
    if (!loop_running_ || loop_lines_.empty()) {
        return false;
    }
    if (loop_index_ >= loop_lines_.size()) {
        if (loop_stop_after_cycle_) {
            finish_loop_stop(out, false);
            return true;
        }
        loop_index_ = 0;
        const double earliest = loop_cycle_start_ + kMinCycleSeconds;
        loop_cycle_start_ = std::max(now, earliest);
        if (earliest > now) {
            loop_.ready_at = earliest;
            return true;
        }
    }
    expand_hid_line(loop_lines_[loop_index_++], loop_.ops);
    return true;
}

std::string BoardExecutor::execute_jiggle_command(const std::string& cmd, const std::string& rest,
                                                  double now)
{
    int pixels = 0;
    int interval = 0;
    if (cmd == "JSTART") {
        const auto fields = split_fields(rest);
        if (fields.size() != 2 || !parse_int(fields[0], 1, kMaxStep, pixels) ||
            !parse_int(fields[1], 1, 60'000, interval)) {
            return "bad jiggle arguments"; // a running jiggle goes on undisturbed
        }
    }
    // What the pointer will be off by once the moves already queued have gone out.
    int pending = jiggle_offset_;
    for (const Op& op : jiggle_.ops) {
        if (op.kind == Op::Kind::Move) {
            pending += op.a;
        }
    }
    std::erase_if(jiggle_.ops, [](const Op& op) { return op.kind == Op::Kind::Wait; });
    jiggle_.ready_at = std::min(jiggle_.ready_at, now);
    if (pending != 0) {
        jiggle_.ops.push_back({Op::Kind::Move, {}, 0, -pending, 0, true});
    }
    if (cmd == "JSTOP") {
        const bool was_running = jiggle_running_;
        jiggle_running_ = false;
        return was_running ? "" : "jiggle not running";
    }
    jiggle_running_ = true;
    jiggle_pixels_ = pixels;
    jiggle_interval_ms_ = interval;
    jiggle_direction_ = 1;
    return {};
}

bool BoardExecutor::refill_jiggle(double, ExecutorOutput&)
{
    if (!jiggle_running_) {
        return false;
    }
    jiggle_.ops.push_back({Op::Kind::Move, {}, 0, jiggle_pixels_ * jiggle_direction_, 0, true});
    jiggle_.ops.push_back({Op::Kind::Wait, {}, 0, jiggle_interval_ms_});
    jiggle_direction_ = -jiggle_direction_;
    return true;
}

std::string BoardExecutor::execute_store_command(const std::string& cmd, const std::string& rest,
                                                 ExecutorOutput& out)
{
    if (cmd == "GETCFG") {
        if (error_replies_) {
            out.replies.push_back("CFGERR|storage unavailable");
            return {};
        }
        const auto& payload = store_.payload();
        if (!payload) {
            out.replies.push_back("CFGNONE");
            return {};
        }
        if (options_.config_single_line) {
            out.replies.push_back("CFG|" + *payload);
            return {};
        }
        const std::size_t chunk = std::max<std::size_t>(1, options_.config_chunk);
        for (std::size_t i = 0; i < payload->size(); i += chunk) {
            out.replies.push_back("CFGDATA|" + payload->substr(i, chunk));
        }
        out.replies.push_back("CFGEND");
        return {};
    }
    if (cmd == "SETCFG") {
        std::string note = transfer_ == Transfer::Receiving ? "earlier transfer abandoned" : "";
        transfer_ = Transfer::Rejected;
        transfer_data_.clear();
        transfer_overflow_ = false;
        int length = 0;
        if (error_replies_) {
            out.replies.push_back("CFGERR|storage unavailable");
            return "store error on purpose";
        }
        if (!parse_int(rest, 0, std::numeric_limits<int>::max(), length)) {
            out.replies.push_back("CFGERR|bad length");
            return "bad length";
        }
        if (static_cast<std::size_t>(length) > store_.capacity()) {
            out.replies.push_back("CFGERR|too large");
            return "payload larger than the store";
        }
        transfer_ = Transfer::Receiving;
        transfer_expected_ = static_cast<std::size_t>(length);
        return note;
    }
    if (cmd == "CFGDATA") {
        if (transfer_ == Transfer::Rejected) {
            return "transfer refused";
        }
        if (transfer_ == Transfer::None) {
            return "no transfer open";
        }
        if (transfer_data_.size() + rest.size() > transfer_expected_) {
            transfer_overflow_ = true; // keep nothing past the announced length
            return "more data than announced";
        }
        transfer_data_ += rest;
        return {};
    }
    // CFGEND
    const Transfer state = transfer_;
    transfer_ = Transfer::None;
    if (state == Transfer::Rejected) {
        return "transfer refused";
    }
    if (state == Transfer::None) {
        return "no transfer open";
    }
    std::string data = std::move(transfer_data_);
    transfer_data_.clear();
    if (transfer_overflow_ || data.size() != transfer_expected_) {
        out.replies.push_back("CFGERR|length mismatch");
        return "length mismatch: got " + std::to_string(data.size()) + " of " +
               std::to_string(transfer_expected_);
    }
    std::string error;
    const bool ok = data.empty() ? store_.clear(error) : store_.set(data, error);
    if (!ok) {
        out.replies.push_back("CFGERR|store write failed");
        return "store write failed: " + error;
    }
    out.replies.push_back("CFGOK");
    return {};
}

void BoardExecutor::power_off(double now, ExecutorOutput& out)
{
    incoming_.clear();
    queue_ = Player{};
    loop_ = Player{};
    jiggle_ = Player{};
    loop_running_ = false;
    loop_stop_after_cycle_ = false;
    loop_stop_id_.reset();
    loop_lines_.clear();
    loop_overflow_ = false;
    jiggle_running_ = false;
    jiggle_offset_ = 0;
    transfer_ = Transfer::None;
    transfer_data_.clear();
    coordinate_section_ = false;
    Op release{Op::Kind::ReleaseAll};
    emit(release, out);
    next_report_at_ = now;
}

} // namespace qs::emu
