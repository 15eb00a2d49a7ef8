#include "ui/board_config_read.h"

#include "device/serial_device.h"

namespace qs::ui {

namespace {

// Turns one read's answer into a result: an absent config with an empty error is an empty store.
BoardConfigRead result_of(device::SerialDevice& device,
                          std::optional<nlohmann::ordered_json> config)
{
    BoardConfigRead result;
    result.config = std::move(config);
    if (!result.config) {
        result.error = device.last_error();
        if (result.error.empty() && !device.uses_device_storage()) {
            result.error = "device disconnected";
        }
    }
    return result;
}

} // namespace

BoardConfigRead read_board_config(device::SerialDevice& device)
{
    // Without a storage board the read answers nothing and leaves an older error in place, which
    // must not pass for an empty store.
    if (!device.uses_device_storage()) {
        return BoardConfigRead{std::nullopt, "device disconnected"};
    }
    return result_of(device, device.read_device_config());
}

BoardConfigRead read_board_config_for_import(device::SerialDevice& device)
{
    if (!device.uses_device_storage()) {
        return BoardConfigRead{std::nullopt, "device disconnected"};
    }
    // Both reads run under one hold of the link, so nothing else the program sends to the board
    // can come between them.
    return result_of(device, device.read_device_config_checked());
}

} // namespace qs::ui
