#include "ui/board_config_read.h"

#include "device/serial_device.h"

namespace qs::ui {

BoardConfigRead read_board_config(device::SerialDevice& device)
{
    // Without a storage board the read answers nothing and leaves an older error in place, which
    // must not pass for an empty store.
    if (!device.uses_device_storage())
        return BoardConfigRead{std::nullopt, "device disconnected"};
    BoardConfigRead result;
    result.config = device.read_device_config();
    if (!result.config) {
        result.error = device.last_error();
        if (result.error.empty() && !device.uses_device_storage())
            result.error = "device disconnected";
    }
    return result;
}

BoardConfigRead read_board_config_for_import(device::SerialDevice& device)
{
    BoardConfigRead first = read_board_config(device);
    if (!first.error.empty())
        return first;
    BoardConfigRead second = read_board_config(device);
    if (!second.error.empty())
        return second;
    const bool same = first.config.has_value() == second.config.has_value() &&
                      (!first.config || first.config->dump() == second.config->dump());
    if (!same)
        return BoardConfigRead{std::nullopt, BOARD_CONFIG_READ_MISMATCH};
    return first;
}

} // namespace qs::ui
