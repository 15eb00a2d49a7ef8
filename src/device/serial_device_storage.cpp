#include "device/serial_device.h"

#include "device/device_config.h"
#include "device/reply_text.h"
#include "device/serial_device_read_timeout.h"

namespace qs::device {

using platform::SerialPort;
using platform::SerialReadStatus;

// ---------------------------------------------------------------------------------------------
// Configuration store

std::optional<nlohmann::ordered_json> SerialDevice::read_device_config()
{
    if (!is_connected() || !device_storage_supported()) {
        return std::nullopt;
    }
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Cleared under the lock: an exchange that finished in between must not turn this read's
    // failure into "nothing stored" or leave its own error behind.
    set_last_error({});
    return read_config_locked();
}

std::optional<nlohmann::ordered_json> SerialDevice::read_device_config_checked()
{
    if (!is_connected() || !device_storage_supported()) {
        return std::nullopt;
    }
    std::lock_guard<std::recursive_mutex> g(lock_);
    set_last_error({});
    // The board sends the stored text without a length or checksum, so a line lost on the way
    // can still decode to valid JSON. Two reads in a row that agree exactly are taken as the
    // stored content; a board that answers differently twice is reported, not believed.
    auto first = read_config_locked();
    if (!first && !last_error().empty()) {
        return std::nullopt;
    }
    auto second = read_config_locked();
    if (!second && !last_error().empty()) {
        return std::nullopt;
    }
    if (first.has_value() != second.has_value() || (first && (first->dump() != second->dump()))) {
        set_last_error(std::string(CONFIG_READS_DIFFER_TEXT));
        return std::nullopt;
    }
    return first;
}

std::optional<nlohmann::ordered_json> SerialDevice::read_config_locked()
{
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
        if (st == SerialReadStatus::error) {
            return port_error();
        }
        if (st != SerialReadStatus::line) {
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
    set_last_error({});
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
        if (st == SerialReadStatus::error) {
            port_failure_locked(ser.error());
            return false;
        }
        if (st != SerialReadStatus::line) {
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
    if (!device_storage_supported()) {
        set_last_error("device storage unsupported");
        return false;
    }
    std::string error;
    // Which profile is active is a matter of each PC; the board never stores it, whoever calls.
    const auto payload = encode_config_payload(device_config_content(raw), &error);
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
    if (!device_storage_supported()) {
        set_last_error("device storage unsupported");
        return false;
    }
    return config_store_exchange({"SETCFG|0", "CFGEND"}, "device config clear timeout");
}

} // namespace qs::device
