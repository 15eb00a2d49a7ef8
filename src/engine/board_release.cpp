#include "engine/board_release.h"

namespace qs::engine {

bool release_all_in_order(device::SerialDevice& device, input::OutputEchoSuppression& echo,
                          std::set<std::string>& released, const std::set<std::string>& skip_keys)
{
    const bool written = echo.release_all_announced(
        [&device] { return device.write_release_all(); }, skip_keys, &released);
    return written && device.sync_output();
}

} // namespace qs::engine
