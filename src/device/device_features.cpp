#include "device/device_features.h"

namespace qs::device {

DeviceFeatures DeviceFeatures::parse(std::string_view identity)
{
    const auto has = [identity](std::string_view token) {
        return identity.find(token) != std::string_view::npos;
    };
    DeviceFeatures f;
    if (identity.empty()) {
        return f;
    }
    f.fast_move_supported = has("FAST");
    f.move_sync_supported = has("SYNC");
    f.move_sync_id_supported = has("SYNCID");
    f.repeat_loop_supported = has("RLOOP");
    f.repeat_finish_cycle_supported = has("RFIN");
    f.repeat_finish_ack_supported = has("RFINACK");
    f.direct_coordinate_supported = has("CDIRECT");
    f.device_storage_supported = has("STORE");
    // Boards with a configuration store also let ordinary keys pass natively.
    f.selective_passthrough_supported = has("NATIVEPASS") || f.device_storage_supported;
    f.firmware_mouse_jiggle_supported = has("JIGGLE");
    return f;
}

} // namespace qs::device
