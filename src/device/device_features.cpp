#include "device/device_features.h"

#include <array>
#include <cstddef>

namespace qs::device {

namespace {

// Every flag, in the order of its bit.
constexpr std::array<bool DeviceFeatures::*, 10> FLAGS = {
    &DeviceFeatures::fast_move_supported,
    &DeviceFeatures::move_sync_supported,
    &DeviceFeatures::move_sync_id_supported,
    &DeviceFeatures::repeat_loop_supported,
    &DeviceFeatures::repeat_finish_cycle_supported,
    &DeviceFeatures::repeat_finish_ack_supported,
    &DeviceFeatures::direct_coordinate_supported,
    &DeviceFeatures::device_storage_supported,
    &DeviceFeatures::selective_passthrough_supported,
    &DeviceFeatures::firmware_mouse_jiggle_supported,
};
static_assert(FLAGS.size() <= sizeof(DeviceFeatures::Bits) * 8);
static_assert(sizeof(DeviceFeatures) == FLAGS.size(), "a new flag needs its place in FLAGS");

} // namespace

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

DeviceFeatures::Bits DeviceFeatures::to_bits() const
{
    Bits bits = 0;
    for (std::size_t i = 0; i < FLAGS.size(); ++i) {
        if (this->*FLAGS[i]) {
            bits = static_cast<Bits>(bits | (1U << i));
        }
    }
    return bits;
}

DeviceFeatures DeviceFeatures::from_bits(Bits bits)
{
    DeviceFeatures f;
    for (std::size_t i = 0; i < FLAGS.size(); ++i) {
        f.*FLAGS[i] = ((bits >> i) & 1U) != 0;
    }
    return f;
}

} // namespace qs::device
