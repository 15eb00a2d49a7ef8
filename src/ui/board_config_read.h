#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace qs::device {
class SerialDevice;
}

namespace qs::ui {

// What a read of the board's configuration store gave.
struct BoardConfigRead {
    // The stored configuration; nothing when the board stores nothing or the read failed.
    std::optional<nlohmann::ordered_json> config;
    // Why the read failed; empty when it succeeded (including an empty store).
    std::string error;
};

// Reads the board's store for a use that may replace the PC's data with it: the store is read
// twice and only two identical answers count (device::CONFIG_READS_DIFFER_TEXT otherwise), so a
// line garbled in transfer (which can still decode to valid JSON) never becomes the user's
// configuration.
BoardConfigRead read_board_config_for_import(device::SerialDevice& device);

// One plain read, for uses that only compare the store with the PC's configuration.
BoardConfigRead read_board_config(device::SerialDevice& device);

} // namespace qs::ui
