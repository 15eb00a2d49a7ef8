#include "device/serial_device.h"

#include "device/serial_device_read_timeout.h"

#include <algorithm>

namespace qs::device {

using platform::SerialPort;
using platform::SerialReadStatus;

// ---------------------------------------------------------------------------------------------
// Hardware repeat loop

bool SerialDevice::start_repeat_loop(const std::vector<std::string>& lines)
{
    if (lines.empty() || !repeat_loop_supported() || lines.size() > REPEAT_LOOP_MAX_LINES) {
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
    const DeviceFeatures f = features();
    const bool rloop = f.repeat_loop_supported;
    const bool rfin = f.repeat_finish_cycle_supported;
    const bool rfinack = f.repeat_finish_ack_supported;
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

} // namespace qs::device
