#pragma once

#include "device/serial_device.h"
#include "input/output_echo_suppression.h"

#include <set>
#include <string>

namespace qs::engine {

// The board's release-all as the engine sends it: its key-up echoes announced and "RA" written
// in one step with respect to the user's keys typed through the board (so neither reads the
// other half-done), then the board's confirmation awaited outside that step, so the keyboard
// hook never waits for the board's reply. Keys in `skip_keys` (held physically by a caller that
// keeps them) get no announcement. Adds the keys the board held to `released`. True when the
// line went out and the board confirmed it.
bool release_all_in_order(device::SerialDevice& device, input::OutputEchoSuppression& echo,
                          std::set<std::string>& released,
                          const std::set<std::string>& skip_keys = {});

} // namespace qs::engine
